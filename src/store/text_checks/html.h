#pragma once
// Escaping text for the HTML documents the program writes (résumés, letters, lists).

#include "support/html_escape.h"

namespace tovik::store {

// Replaces & < > " ' with &amp; &lt; &gt; &quot; &#39;. Text that already holds an
// entity is escaped again ("&lt;" becomes "&amp;lt;"). Never fails.
using support::escape_html;

}  // namespace tovik::store
