/*
 * Builds the SQL text that singles out website-changing step types, keeping the type list after
 * its first use.
 */
#include "run_records/website_action_approval.h"

#include "records/workers/website_step_types.h"

namespace tovik::run_records::detail {

// The three arguments are pasted in as SQL, not bound, so a text value must bring its own quotes.
std::string when_website_changing(std::string_view type_expression, std::string_view then,
                                  std::string_view otherwise) {
    static const std::string types = records::sql_id_list(records::k_website_changing_step_types);
    std::string expression = "CASE WHEN ";
    expression.append(type_expression).append(" IN ").append(types).append(" THEN ").append(then);
    expression.append(" ELSE ").append(otherwise).append(" END");
    return expression;
}

}  // namespace tovik::run_records::detail
