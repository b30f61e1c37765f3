/*
 * Holds the fixed table of action contracts as plain data, with no lookup or checking of its own.
 * The contracts refer to each other by id in their follow-up lists, so renaming an id means
 * changing each list that names it. Two follow-ups, "finish" and "wait_for_response", have no
 * contract in the table. Every pipeline starts with "generate" and "validate" and ends with
 * "continue".
 */
#include "steps/action_contracts.h"

namespace tovik::steps {

// Fields are matched by position, and the two flags sit side by side, so swapping them would still
// compile: send_message has false then true, meaning no permanent approval but a message strategy,
// while update_spreadsheet has the reverse. The empty list before the flags is the mutually
// exclusive contracts, which no entry uses. prepare_message is the one entry whose pipeline has
// "persist" and "review" where the others have "execute" and "observe", in line with a draft that
// is not sent. Setup is either empty or names a single requirement.
std::vector<records::ActionContract> list_action_contracts() {
    // id, name, required inputs, capabilities, setup, completion behaviour, follow-ups,
    // mutually exclusive contracts, permanent approval, message strategy, pipeline.
    return {

        {"compare_options", "Compare options", {"items"}, {"browser.extract_information"}, {},
         "Produces a ranked comparison without taking an external action.",
         {"save_results", "generate_report", "notify", "ask_seller"}, {}, false, false, {"generate", "validate", "execute", "observe", "continue"}},
        {"prepare_message", "Prepare a message", {"subject", "approved_facts"}, {"content.prepare_message"}, {},
         "Produces a grounded message draft for explicit user review without sending it.",
         {"request_approval", "send_message", "finish"}, {}, true, true, {"generate", "validate", "persist", "review", "continue"}},
        {"ask_seller", "Ask a seller", {"listing", "question"}, {"browser.send_message"}, {"website_session"},
         "Sends an approved question and observes whether a reply arrives.",
         {"notify", "wait_for_response", "compare_options"}, {}, true, true, {"generate", "validate", "execute", "observe", "continue"}},
        {"send_message", "Send a message", {"recipient", "message"}, {"browser.send_message"}, {"website_session"},
         "Sends one immutable validated message through the selected service and records delivery evidence.",
         {"notify", "wait_for_response"}, {}, false, true, {"generate", "validate", "execute", "observe", "continue"}},
        {"send_email", "Send an email", {"recipient", "subject", "message"}, {"email.send"}, {"email_account"},
         "Sends one immutable validated email and records delivery evidence.",
         {"notify", "wait_for_response"}, {}, false, true, {"generate", "validate", "execute", "observe", "continue"}},
        {"generate_report", "Generate a report", {"source_material", "report_focus"}, {"content.generate_text"}, {"text_provider"},
         "Produces a report artifact for review or delivery.",
         {"save_results", "notify", "send_message"}, {}, false, false, {"generate", "validate", "execute", "observe", "continue"}},
        {"notify", "Notify me", {"message"}, {"local.notify"}, {},
         "Creates one readable update in Tovik.",
         {"finish"}, {}, false, false, {"generate", "validate", "execute", "observe", "continue"}},
        {"save_results", "Save results", {"items"}, {"local.save_results"}, {},
         "Persists only genuinely new results.",
         {"notify", "finish"}, {}, false, false, {"generate", "validate", "execute", "observe", "continue"}},
        {"update_spreadsheet", "Update a spreadsheet", {"rows", "destination"}, {"spreadsheet.update"}, {"spreadsheet"},
         "Writes validated rows and records the update.",
         {"notify", "finish"}, {}, true, false, {"generate", "validate", "execute", "observe", "continue"}},
        {"create_calendar_event", "Create a calendar event", {"title", "start", "duration", "calendar"}, {"calendar.create_event"}, {"calendar_account"},
         "Creates the event and records its identifier.",
         {"notify", "send_message", "finish"}, {}, true, false, {"generate", "validate", "execute", "observe", "continue"}},
        {"request_approval", "Ask for approval", {"decision"}, {"approval.request"}, {},
         "Pauses safely until the user approves or declines.",
         {"finish"}, {}, false, false, {"generate", "validate", "execute", "observe", "continue"}},
    };
}

}  // namespace tovik::steps
