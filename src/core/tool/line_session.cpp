// The line's named operations: the resets the loop asks for instead of writing fields.
#include "line_session.h"

namespace kav {

void LineSession::reset() {
    timeoutcount = 0;
    mode = Mode::show;
    newmode = Mode::show;
    trials = 0;
    waitforok = 0;
}

void LineSession::openFailed() {
    isRun = false;
    timeoutcount = 0;
}

void LineSession::connectPressed() {
    errorcount = 0;
    quickstart = false;
}

void LineSession::leave() {
    mode = Mode::exit;
    newmode = Mode::exit;
}

}  // namespace kav
