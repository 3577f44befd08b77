/*
 * Keeps each form's position mode in a dynamic property and gives the form one child
 * TFormPositioner that watches its own Show events and moves the window when the mode centres it.
 * The main form sits in a static guarded pointer, so it reads null once that widget is destroyed.
 */
#include "components/FormPosition.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVariant>
#include <QWidget>

namespace orvx::components {
namespace {

const char* const kPositionProperty = "Position";

QPointer<QWidget>& MainForm() {
    static QPointer<QWidget> form;
    return form;
}

// Integer halves: a 400 wide window in a 1920 wide reference starting at 0 gets left 760.
QRect CentredIn(const QRect& window, const QRect& reference) {
    QRect placed = window;
    placed.moveTo(reference.left() + (reference.width() - window.width()) / 2,
                  reference.top() + (reference.height() - window.height()) / 2);
    return placed;
}

// Centres its form on every showing, as the form's position mode says.
class TFormPositioner : public QObject {
public:
    explicit TFormPositioner(QWidget* form) : QObject(form), FForm(form) {
        setObjectName(QStringLiteral("FormPositioner"));
        form->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Spontaneous Show events come from the window system, such as restoring a minimised
        // window, so only the application's own show calls recentre.
        if (watched == FForm && event->type() == QEvent::Show && !event->spontaneous()) {
            Centre();
        }
        return false;
    }

private:
    void Centre() {
        const TPosition position = FormPosition(FForm);
        QRect reference;
        QWidget* centreForm = nullptr;
        if (position == TPosition::poMainFormCenter || position == TPosition::poOwnerFormCenter) {
            centreForm = ApplicationMainForm();
            // Owner mode uses the parent's window and, without a parent, falls back to the main
            // form.
            if (position == TPosition::poOwnerFormCenter && FForm->parentWidget()) {
                centreForm = FForm->parentWidget()->window();
            }
            // A form never centres on itself; it then falls back to the primary screen below.
            if (centreForm == FForm) {
                centreForm = nullptr;
            }
        }
        if (centreForm) {
            reference = centreForm->geometry();
        } else if (position == TPosition::poDesktopCenter) {
            reference = QGuiApplication::primaryScreen()->virtualGeometry();
        } else if (position == TPosition::poScreenCenter ||
                   position == TPosition::poMainFormCenter ||
                   position == TPosition::poOwnerFormCenter) {
            reference = QGuiApplication::primaryScreen()->geometry();
        } else {
            // poDesigned and the default modes leave the position alone.
            return;
        }
        QRect placed = CentredIn(FForm->geometry(), reference);
        // The top left corner stays on the screen of the reference.
        const QRect screen = ScreenOfRect(reference)->availableGeometry();
        // Only left and top are clamped, so a form larger than the screen can still pass its right
        // or bottom edge.
        placed.moveTo(std::max(placed.left(), screen.left()), std::max(placed.top(), screen.top()));
        // geometry() excludes the frame while move() takes the frame's corner; with geometry at
        // (108,131) and pos (100,100), the move target is shifted by (8,31) so the client area
        // lands on the centred spot.
        FForm->move(placed.topLeft() - (FForm->geometry().topLeft() - FForm->pos()));
    }

    QWidget* FForm;
};

}  // namespace

void SetFormPosition(QWidget* form, TPosition position) {
    form->setProperty(kPositionProperty, static_cast<int>(position));
    // The object name marks the positioner, so a second call changes only the property.
    if (!form->findChild<QObject*>(QStringLiteral("FormPositioner"), Qt::FindDirectChildrenOnly)) {
        new TFormPositioner(form);
    }
}

TPosition FormPosition(const QWidget* form) {
    const QVariant value = form->property(kPositionProperty);
    return value.isValid() ? static_cast<TPosition>(value.toInt()) : TPosition::poDesigned;
}

bool IsSizeableForm(const QWidget* form) {
    return form->minimumSize() != form->maximumSize() &&
           !form->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint);
}

QWidget* ApplicationMainForm() {
    return MainForm().data();
}

void SetApplicationMainForm(QWidget* form) {
    MainForm() = form;
}

QScreen* ScreenOfRect(const QRect& rect) {
    QScreen* screen = QGuiApplication::screenAt(rect.center());
    return screen ? screen : QGuiApplication::primaryScreen();
}

}  // namespace orvx::components
