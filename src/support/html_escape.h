#pragma once
// Escaping text for the HTML documents the program writes (résumés, letters, lists).

#include <string>
#include <string_view>

namespace tovik::support {

// Appends `text` with & < > " ' replaced by &amp; &lt; &gt; &quot; &#39;. Text that
// already holds an entity is escaped again ("&lt;" becomes "&amp;lt;"). Never fails.
void append_escaped_html(std::string& out, std::string_view text);

// The same, as a new text.
std::string escape_html(std::string_view text);

}  // namespace tovik::support
