#pragma once

#include <QString>

#include "components/Presenter.h"

namespace orvx::app {

// The presenter lives with the components, so that the dialogs below the shell use it too;
// the shell's names stay.
using components::IPresenter;
using components::Presenter;
using components::SetPresenter;
using components::ShowErrorDialog;

// Makes the message boxes the default presenter (the application object does it).
void InstallMessageBoxPresenter();

}  // namespace orvx::app
