#pragma once

class QRect;
class QScreen;
class QWidget;

namespace orvx::components {

// Where a form's window goes when it is shown.
enum class TPosition {
    poDesigned,         // where the form was placed, with its designed size
    poDefault,          // the window system chooses position and size
    poDefaultPosOnly,   // the window system chooses the position; designed size
    poDefaultSizeOnly,  // designed position; the window system chooses the size
    poScreenCenter,     // centred on the primary screen
    poDesktopCenter,    // centred on the desktop (all screens)
    poMainFormCenter,   // centred on the application's main form
    poOwnerFormCenter,  // centred on the form that owns it (its parent's window)
};

// A form is a top-level widget. Its position mode is a property of the form ("Position",
// poDesigned unless set). Setting a centring mode makes the form centre itself each time it is
// shown.
void SetFormPosition(QWidget* form, TPosition position);
TPosition FormPosition(const QWidget* form);

// A form's border lets the user resize it unless its size is fixed.
bool IsSizeableForm(const QWidget* form);

// The application's main form (none until the main window sets itself).
QWidget* ApplicationMainForm();
void SetApplicationMainForm(QWidget* form);

// The screen that holds the middle of the rectangle; the primary screen when none does.
QScreen* ScreenOfRect(const QRect& rect);

}  // namespace orvx::components
