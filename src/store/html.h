#pragma once
// Escaping text for the HTML documents the program writes (résumés, letters, lists).

#include <string>
#include <string_view>

namespace tovik::store {

// Replaces & < > " ' with &amp; &lt; &gt; &quot; &#39;. Text that already holds an
// entity is escaped again ("&lt;" becomes "&amp;lt;"). Never fails.
std::string escape_html(std::string_view text);

}  // namespace tovik::store
