/*
 * Keeps an action's image index as a dynamic property on the action itself and finds its list
 * through the action's parent, so neither needs a table of its own.
 */
#include "components/ActionList.h"

#include <QAction>
#include <QVariant>

namespace orvx::components {
namespace {

const char* const kImageIndexProperty = "ImageIndex";

}  // namespace

TActionList::TActionList(QObject* parent) : QObject(parent) {}

TActionList* TActionList::Of(const QAction* action) {
    return action ? qobject_cast<TActionList*>(action->parent()) : nullptr;
}

int ImageIndex(const QAction* action) {
    const QVariant value = action->property(kImageIndexProperty);
    return value.isValid() ? value.toInt() : -1;
}

void SetImageIndex(QAction* action, int index) {
    action->setProperty(kImageIndexProperty, index);
    // Emitting changed lets widgets showing the action redraw with the new image.
    emit action->changed();
}

}  // namespace orvx::components
