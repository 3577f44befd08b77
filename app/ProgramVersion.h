#pragma once

#include <QString>

namespace orvx::app {

// "ocentral_repl_fixer <version> (commit <hash>)": the answer to --version. Built into the
// executable only, so that a new commit relinks nothing else.
QString ProgramVersionText();

}  // namespace orvx::app
