#pragma once
// Whether the document of a website pane that reported its load is still the page the pane
// holds, as the pane's browser process answers it. A report can reach the program just
// before the engine tells of the document that replaced its page (a page that sends itself
// on before it loads): the report then speaks for a page that is gone.

#include "browser/pane/page_reports.h"
#include "platform/shell/app_handle.h"

namespace tovik::browser {

// True when the document of `report` left the pane or is leaving it: the pane's browser process,
// asked in the bridge's world which document the pane holds (its bridge's id, "document:{id}"),
// answered another document or one without a bridge, or, once it had answered, the pane's load
// state shows a move of the page asked or a load under way. The process tells the program of
// what its page began (the question whether it may go, the load that begins, the document
// that replaces the page) before it answers, and the main thread takes them in that order,
// so that the answer is judged against all of them. False when the process gave no answer
// that names a document (a pane that runs no page, a process that did not answer in time):
// nothing then says the page went. Any thread but the main one.
bool reported_document_left(const platform::shell::AppHandle& app, const PageReport& report);

}  // namespace tovik::browser
