// The agent server on its own: what `tovik --mcp` becomes. The desktop program replaces
// itself with this smaller program, which loads none of the window libraries. Its tools
// work through the store and the areas below the run engine only: it runs no command of the
// program's table and no scheduler, and links none of the areas that take services from
// the areas above them, so it has no program services to build.

#include <csignal>

#include "agents/mcp_server.h"

int main() {
    // A closed standard output must end the agent connection through its own path.
    std::signal(SIGPIPE, SIG_IGN);
    return tovik::agents::serve_agent_connection();
}
