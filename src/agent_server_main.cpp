// The agent server on its own: what `tovik --mcp` becomes. The desktop program replaces
// itself with this smaller program, which loads none of the window libraries.

#include <csignal>

#include "agents/mcp_server.h"

int main() {
    // A closed standard output must end the agent connection through its own path.
    std::signal(SIGPIPE, SIG_IGN);
    return tovik::agents::serve_agent_connection();
}
