#pragma once

#include <QObject>

class QAction;

namespace orvx::components {

class TImageList;

// A list of actions that share an image list. An action belongs to the list whose child it
// is; its image is the one at its image index ("ImageIndex", -1 for none).
class TActionList : public QObject {
    Q_OBJECT
public:
    explicit TActionList(QObject* parent = nullptr);

    TImageList* Images() const { return FImages; }
    void SetImages(TImageList* images) { FImages = images; }

    // The action list the action belongs to, if any.
    static TActionList* Of(const QAction* action);

private:
    TImageList* FImages = nullptr;
};

// The action's image index (-1 when it has none). Setting it tells the action's buttons that
// the action changed.
int ImageIndex(const QAction* action);
void SetImageIndex(QAction* action, int index);

}  // namespace orvx::components
