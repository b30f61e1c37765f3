// The agent server on its own: what `tovik --mcp` becomes. The desktop program replaces
// itself with this smaller program, which loads none of the window libraries. Its tools
// work through the store and the areas below the run engine only: it runs no command of the
// program's table and no scheduler, and links none of the areas that take services from
// the areas above them, so it has no program services to build.

#include <csignal>
#include <cstdio>
#include <new>

#include "agents/mcp_server.h"
#include "agents/question_sharing.h"
#include "support/out_of_memory.h"

int main() {
    // A closed standard output must end the agent connection through its own path.
    std::signal(SIGPIPE, SIG_IGN);
    // Memory that runs out where nothing nearer catches it ends the server with the
    // sentence rather than a signal.
    int code = 1;
    try {
        code = tovik::agents::serve_agent_connection();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s\n", tovik::k_out_of_memory_text);
    }
    // What the agent saved is in the store file itself once the server has ended.
    tovik::agents::end_agent_store_use();
    return code;
}
