/*
 * Picks the presenter for every box: an installed one over the default one, and a fallback that
 * writes each text as a line on standard error when neither is set. Both pointers live in
 * function-local statics and are never owned or deleted here.
 */
#include "components/Presenter.h"

#include <cstdio>

namespace orvx::components {
namespace {

// Where there is no window to show a box in.
class TStandardErrorPresenter : public IPresenter {
public:
    void ShowError(const QString& text) override { Write(text); }
    void ShowMessage(const QString& text) override { Write(text); }
    bool AskWarning(const QString& text) override {
        Write(text);
        // No one can answer here, so every warning question counts as no.
        return false;
    }

private:
    static void Write(const QString& text) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
};

IPresenter*& Installed() {
    static IPresenter* presenter = nullptr;
    return presenter;
}

IPresenter*& Default() {
    static IPresenter* presenter = nullptr;
    return presenter;
}

}  // namespace

IPresenter& Presenter() {
    static TStandardErrorPresenter standardError;
    if (Installed()) {
        return *Installed();
    }
    return Default() ? *Default() : standardError;
}

void SetPresenter(IPresenter* presenter) {
    Installed() = presenter;
}

void SetDefaultPresenter(IPresenter* presenter) {
    Default() = presenter;
}

void ShowErrorDialog(const QString& text) {
    Presenter().ShowError(text);
}

}  // namespace orvx::components
