#pragma once
// What a shell backend offers the application beyond the Shell interface: the event
// loop and the road from a page's call to the invoke handler.

#include <functional>

#include "platform/shell/invoke_call.h"
#include "platform/shell/shell.h"

namespace tovik::platform::shell {

class ShellBackend : public Shell {
public:
    // Receives every page call on the main thread. The application installs it once,
    // before the event loop runs; it fills in InvokeCall::app, calls the invoke handler
    // and answers "Command {name} not found" when the handler declines.
    using CallRouter = std::function<void(InvokeCall& call)>;

    void set_call_router(CallRouter router) { m_router = std::move(router); }

    // Runs the event loop on the calling thread, which becomes the main thread. `ready`
    // runs once, on that thread, when the loop is ready. Returns the code given to exit().
    virtual int run_event_loop(std::function<void()> ready) = 0;

    // The application that owns the backend is ending: closing() is stopped, so that work
    // on other threads that waits for the main thread gives up, and the tasks posted to
    // the main thread that have not run are dropped, with what they hold, as every later
    // one is. The event loop is left as it is. Main thread.
    virtual void end_application() = 0;

protected:
    // For the backend: hands a call that a page sent to the router. A call that arrives
    // before the router is installed is answered "Command {name} not found".
    void route_call(InvokeCall& call);

private:
    CallRouter m_router;
};

// "Command {name} not found", the answer to a call that no handler took. The one place
// the text is written.
std::string command_not_found_text(std::string_view command);

// Answers `call` with command_not_found_text of its command. Requires: the responder has
// not answered yet. Main thread.
void reject_command_not_found(InvokeCall& call);

}  // namespace tovik::platform::shell
