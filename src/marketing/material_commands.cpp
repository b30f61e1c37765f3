/*
 * Binds command names to the marketing functions that do the work, and holds no state or marketing
 * rules itself. Each handler reads one required argument, calls one function and wraps the JSON it
 * gets back as the answer. A bad argument leaves through TRY before the function is called, so it
 * cannot cause a partial change.
 */
#include "marketing/material_commands.h"

#include <nlohmann/json.hpp>

#include "ipc/command_args.h"
#include "marketing/confirmed/confirmed_facts.h"
#include "marketing/confirmed/fact_analysis.h"
#include "marketing/drafts/draft_save.h"
#include "marketing/sources/source_versions.h"
#include "records/marketing/marketing_content_inputs.h"
#include "records/marketing/marketing_inputs.h"

namespace tovik::marketing {

using platform::shell::AnswerBody;

// The name strings are what a caller's command is matched against, and the argument keys "input",
// "statement" and "id" are part of the same contract; renaming one breaks its callers.
void register_material_commands(ipc::CommandTable& table) {
    table.add("add_marketing_source", ipc::Execution::synchronous,
              [](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Result<AnswerBody> {
                  auto input = TRY(args.required<records::MarketingSourceInput>("input"));
                  return AnswerBody(TRY(add_marketing_source(input)));
              });
    table.add("analyze_marketing_fact", ipc::Execution::synchronous,
              [](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Result<AnswerBody> {
                  auto statement = TRY(args.required<std::string>("statement"));
                  // The analysis is returned as a plain value, not a Result, so there is no TRY
                  // and only reading the argument can answer with an error.
                  return AnswerBody(confirmed::fact_analysis_json(confirmed::analyze_fact_statement(statement)));
              });
    table.add("confirm_marketing_fact", ipc::Execution::synchronous,
              [](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Result<AnswerBody> {
                  auto input = TRY(args.required<records::ConfirmFactInput>("input"));
                  return AnswerBody(TRY(confirmed::confirm_marketing_fact(input)));
              });
    table.add("revoke_marketing_fact", ipc::Execution::synchronous,
              [](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Result<AnswerBody> {
                  // Takes the bare id as text, where confirming takes a whole input record.
                  auto id = TRY(args.required<std::string>("id"));
                  return AnswerBody(TRY(confirmed::revoke_marketing_fact(id)));
              });
    table.add("save_marketing_draft", ipc::Execution::synchronous,
              [](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Result<AnswerBody> {
                  auto input = TRY(args.required<records::MarketingDraftInput>("input"));
                  return AnswerBody(TRY(drafts::save_marketing_draft(input)));
              });
}

}  // namespace tovik::marketing
