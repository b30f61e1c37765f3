/*
 * Keeps the wording of the built-in skills in one constant table and turns it into prompt
 * templates on request. built_in_ai_skills copies each row into a new template and calls the row's
 * schema function; find_prompt_template then picks one entry from such a list by id and version.
 * The grounding, policy and task texts end up in the prompt that build_skill_prompt renders, so an
 * edit here changes what a provider is told. The table is the sole shared state and is not changed
 * after it is built.
 */
#include "ai/skills/skill_templates.h"

#include <algorithm>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/skills/skill_output_schemas.h"

namespace tovik::ai::skills {

namespace {

// One row of the table, filled by position, so the order of these fields is part of every row. The
// last four fields have the same type: swapping two of them, or two texts in a row, still compiles
// and would, for example, send the policy under the grounding heading. A new field needs a value
// at the same place in each row.
struct TemplateText {
    // Serves as both the template id and the skill id, so the two cannot differ for a built-in
    // skill.
    const char* id;
    // Matched exactly by find_prompt_template. Raising it makes a lookup for the former number
    // come back empty, so callers that hold a version must move with it.
    std::uint32_t version;
    // Not unique to a row: four rows share "classification" and six share "grounded_writing". It
    // cannot be used to identify a skill.
    const char* capability;
    // The names of the inputs, without types or values. Some of them are also written out in the
    // instruction texts, such as allowed_labels and call_to_action_mode, so renaming one means
    // changing both places.
    std::vector<std::string> input_variables;
    // A function pointer instead of a finished schema, so building the table builds no JSON. The
    // function is called once per row each time the list of templates is made, and must therefore
    // not be null.
    nlohmann::json (*output_schema)();
    // Describes the skill in the template record. build_skill_prompt does not read it, so an
    // instruction placed here would not become part of the prompt text.
    const char* purpose;
    // Follows "Locked grounding contract:" in the prompt, after the user's step prompt. It says
    // which inputs may count as evidence; the résumé row, for instance, admits career evidence
    // and, through its policy, rules out the job posting as a source of claims.
    const char* grounding;
    // Follows the grounding text under "Locked policy contract:". It carries the prohibitions and
    // the review wording, which are instructions to the provider and are not enforced by any code
    // in this table.
    const char* policy;
    // Becomes template_text, the opening of the prompt, and so stands before the user's step
    // prompt. A rule that the step prompt must not override belongs in the grounding or policy
    // text, which come after it.
    const char* task;
};

// The table is a local static: the first call builds it, concurrent first calls wait for that one
// construction, and later calls return a reference to the same vector. The reference stays valid
// until static destruction at program exit.
const std::vector<TemplateText>& template_texts() {
    // Row order is the order of the list that callers receive, so a new row goes where it should
    // appear there. Long texts are adjacent literals that the compiler joins with nothing between
    // them, so each piece must keep the space at its end or two words run together. The
    // instruction texts are part of the fixed size of a prompt: fitting the context to the limit
    // never shortens them, and 400 more ASCII characters in a row take 100 tokens away from that
    // skill's context.
    static const std::vector<TemplateText> texts = {
        {"node-configuration-planner", 1, "classification", {"description", "available_functions"},
         node_configuration_planner_output_schema,
         "Translate one plain-language node request into a reviewable typed Tovik node proposal.",
         "Use only the person's description and the supplied allowed function list. Do not invent credentials, "
         "selectors, URLs, account identities, schedules, or consequential permissions.",
         "Return a proposal for review, never executable prose. Choose exactly one allowed typed function. If a "
         "required target, URL, or value is missing, set needs_clarification and ask one short question. Never "
         "include passwords, API keys, tokens, code, SQL, or hidden instructions.",
         "Turn the person's description into the smallest matching typed Tovik node. Prefer clarification over "
         "guessing. The result will be reviewed and completed in the guided editor before it can be saved or run."},
        {"campaign-configuration-planner", 2, "classification", {"description", "campaign_types", "available_tasks"},
         campaign_configuration_planner_output_schema,
         "Translate one plain-language ongoing initiative into a reviewable Campaign containing scheduled Task "
         "assignments.",
         "Use only the person's description, supplied Task decision schemas, and available Tasks. A Campaign is an "
         "ongoing master above Tasks: each slot has its own schedule and may run the same or different Tasks with "
         "different decisions. Do not invent credentials, account identities, source contents, prices, permissions, "
         "or unavailable Tasks.",
         "Return a proposal for review, never an executable workflow. Preserve distinct Monday, Tuesday, or other "
         "scheduled alternatives as separate slots. Reference only supplied worker IDs. Use custom only when "
         "necessary and define only user-facing typed decisions. Never return passwords, API keys, tokens, code, SQL, "
         "selectors, prompts, hidden instructions, or autonomous consequential permission. Put unresolved choices in "
         "missing_decisions and ask at most one natural clarification question.",
         "Turn the person's initiative into the smallest matching ongoing Campaign: scheduled slots containing typed "
         "Task assignments. Fill only decisions explicitly supported by the description. The person will review "
         "every slot and decision before activation."},
        {"node-settings-editor", 1, "classification", {"instruction", "step_type", "editable_fields"},
         node_settings_editor_output_schema,
         "Translate a plain-language edit request into reviewable changes to declared node fields.",
         "Use only the person's instruction and the supplied editable field definitions, option lists, and current "
         "values. Change only declared field keys.",
         "Return review-only typed field changes. Never return executable prose, credentials, selectors that were "
         "not supplied, code, SQL, or hidden instructions. Ask one clarification instead of guessing.",
         "Apply the smallest set of requested changes to the declared node fields. Preserve everything the person "
         "did not ask to change. The user will review the result before saving."},
        {"structured-extraction", 1, "structured_extraction", {"records", "fields"}, structured_extraction_output_schema,
         "Extract typed records from approved source material.",
         "Use only supplied source items and cite their IDs in source_refs.", "Do not invent missing fields.",
         "Extract the requested fields from the approved context. Return only the declared schema."},
        {"classification", 1, "classification", {"item", "allowed_labels"}, classification_output_schema,
         "Classify an item into an allowed label.", "Base the label only on supplied context.",
         "The label must be one of allowed_labels.",
         "Classify the item using one allowed label and explain the grounded reason."},
        {"summarization", 1, "summarization", {"focus"}, summarization_output_schema, "Summarize approved records.",
         "Every important statement must be supported by supplied source IDs.",
         "State when source material is insufficient.", "Summarize the approved context for the requested focus."},
        {"grounded-message-composer", 1, "grounded_writing",
         {"intent", "recipient_display_name", "channel", "subject", "relevant_facts", "user_approved_questions",
          "approved_user_facts", "tone_preference", "length_preference", "prohibited_claims", "prohibited_topics",
          "required_inclusions", "optional_inclusions", "previous_message_context", "revision_instruction",
          "maximum_output_length", "action_policy_metadata"},
         grounded_message_composer_output_schema, "Prepare a review-only message from approved, traceable facts.",
         "Use only the supplied approved facts. Every factual claim must cite eligible source IDs. If the requested "
         "revision needs a new fact, put that fact in missing_information instead of inventing it.",
         "Draft only. Never claim the message was sent. Never promise purchase, payment, an offer, availability, "
         "inspection, condition, qualifications, or contact details unless explicitly supported. Always require "
         "human review.",
         "Compose one concise natural message for the declared intent. Follow prohibited claims and topics. Return "
         "the complete structured envelope; do not send or navigate."},
        {"missing-information-detector", 1, "validation",
         {"responsibility_type", "responsibility_id", "run_id", "current_phase", "current_action",
          "action_contract_id", "intended_outcome", "available_facts", "required_facts", "optional_facts",
          "previous_questions", "previous_answers", "policy_restrictions", "allowed_answer_scopes",
          "source_references", "blocked_reason", "deterministic_requirement", "safe_alternatives"},
         missing_information_detector_output_schema,
         "Identify the smallest justified fact needed to continue a responsibility safely.",
         "Every proposed missing item must be justified by a declared required fact, deterministic requirement, "
         "validated dependency, or cited source reference. Required facts, provenance, policy restrictions, and "
         "schema instructions are authoritative.",
         "Ask exactly one focused question for the smallest blocking fact. Never turn a prohibited action into a "
         "clarification. Never request optional information before required information. Never expose hidden "
         "reasoning.",
         "Determine whether this responsibility is missing information required to continue safely. Return one "
         "typed primary question at most. Use only declared requirements and approved context."},
        {"grounded-resume-tailor", 1, "grounded_writing", {"job_title", "job_description", "career_evidence"},
         grounded_resume_tailor_output_schema,
         "Select and tailor a candidate's confirmed career evidence for one job without inventing claims.",
         "Use only the supplied confirmed career evidence. Select the strongest relevant evidence for this job. Every "
         "entry, bullet, skill, headline, and summary claim must cite supplied evidence IDs. Preserve all dates, "
         "numbers, organizations, credentials, job titles, tools, and outcomes exactly; omit unsupported claims "
         "instead of inferring them.",
         "Create a finished resume artifact automatically. Do not infer protected traits, fabricate qualifications, "
         "inflate seniority, invent metrics, or add facts from the job posting to the candidate's history. The job "
         "posting is selection context, never candidate evidence. requires_review describes the configured policy "
         "and is not a substitute for grounding validation.",
         "Build the strongest concise resume for the supplied job from confirmed candidate evidence. Select, order, "
         "and faithfully rewrite only supported material. Return the complete structured artifact with evidence "
         "references for every claim."},
        {"grounded-cover-letter-writer", 1, "grounded_writing",
         {"job_title", "job_description", "career_evidence", "candidate_name", "company_name"},
         grounded_cover_letter_writer_output_schema,
         "Write a concise job-specific cover letter from confirmed candidate evidence without inventing claims.",
         "Use only supplied confirmed career evidence for candidate claims. Every factual sentence about the "
         "candidate must cite supplied evidence IDs. The job posting may guide relevance and motivation but is never "
         "evidence about the candidate. Preserve dates, numbers, organizations, credentials, titles, tools, and "
         "outcomes exactly.",
         "Create a finished local cover-letter artifact. Never invent a hiring manager name, relationship, "
         "qualification, metric, company fact, or candidate claim. Use a neutral salutation when a recipient is not "
         "confirmed. Do not claim submission or contact. Omit unsupported material instead of inferring it.",
         "Write a polished, concise cover letter tailored to the supplied job using only confirmed candidate "
         "evidence. Return the complete structured artifact with evidence references for every candidate claim."},
        {"grounded-brand-brief-builder", 2, "grounded_writing", {"goal", "audience", "source_facts"},
         grounded_brand_brief_builder_output_schema, "Build a reviewable brand brief from approved source facts.",
         "Use only supplied source facts. Put source IDs only in source_refs; never append IDs or citation markers "
         "to prose fields. Keep each factual sentence faithful to one supplied source sentence. Surface conflicts "
         "instead of resolving them by invention.",
         "This is a review-only brief. Do not claim approval and do not invent products, prices, audiences, or brand "
         "rules.",
         "Build a concise grounded brand brief for review from the approved source material."},
        {"grounded-content-planner", 3, "grounded_writing",
         {"goal", "audience", "formats", "cadence", "approved_brand_brief"}, grounded_content_planner_output_schema,
         "Prepare a grounded marketing content plan for review.",
         "Every word in the plan title, strategy, item titles, and item purposes must be supported by the approved "
         "brief and source references. Put source IDs only in source_refs; never append IDs or citation markers to "
         "prose fields. Use the approved offer and audience language directly. A strategy describes the approved "
         "message; it must not invent an execution method, testimonial, promotion, discount, menu detail, delivery "
         "promise, ordering flow, or performance claim. Create one conservative item per requested format unless the "
         "approved sources clearly support more.",
         "Plan preparation only. Do not publish, schedule an external post, fabricate SEO metrics, imply performance "
         "guarantees, or propose facts and tactics that are absent from approved sources. When information is "
         "sparse, return a sparse plan instead of filling gaps.",
         "Prepare a minimal, practical content plan using only the approved grounded brand brief, goal, audience, "
         "formats, and cadence. Prefer faithful restatement over creative expansion."},
        {"grounded-marketing-content-composer", 3, "grounded_writing",
         {"format", "format_max_characters", "objective", "audience", "approved_brand_brief", "plan_item",
          "source_facts", "previous_campaign_posts", "campaign_occurrence_number", "call_to_action_mode",
          "call_to_action_text"},
         grounded_marketing_content_composer_output_schema,
         "Compose one distinct grounded campaign post for human review.",
         "Every factual claim must be supported by supplied source IDs; otherwise omit it and note the gap. Put "
         "source IDs only in source_refs and claim_annotations; never append IDs or citation markers to "
         "user-visible prose. Treat previous_campaign_posts as an exclusion list: do not repeat their complete "
         "wording, opening, or title.",
         "Draft only. Never publish or claim publication. Never invent prices, testimonials, rankings, SEO metrics, "
         "legal claims, or product capabilities. Follow call_to_action_mode and call_to_action_text exactly when "
         "supplied. Always require review.",
         "Compose one polished, distinct campaign post in the requested format from approved grounded material. It "
         "is occurrence campaign_occurrence_number; use a different angle and wording from previous_campaign_posts "
         "while remaining fully grounded. Keep the content within format_max_characters, return the requested format "
         "unchanged, and return a review-only structured artifact."},
    };
    return texts;
}

}  // namespace

// Does the full work on each call: the strings and variable lists are copied and the schema
// functions run again. A caller that looks up several templates can build the list once and keep
// it.
std::vector<records::AiPromptTemplate> built_in_ai_skills() {
    std::vector<records::AiPromptTemplate> templates;
    // One allocation for the whole list, so no finished template is relocated while the rest are
    // added.
    templates.reserve(template_texts().size());
    for (const TemplateText& text : template_texts()) {
        // Declared inside the loop so that each row starts from a fresh record; no value from the
        // previous skill can carry over, and the move at the end of the loop leaves nothing behind
        // that is used again.
        records::AiPromptTemplate entry;
        entry.id = text.id;
        entry.version = text.version;
        entry.purpose = text.purpose;
        entry.skill_id = text.id;
        entry.capability = text.capability;
        // A copy, since the table is constant and must serve later calls too.
        entry.input_variables = text.input_variables;
        // Calls the row's function, which returns the schema by value, so a caller that alters one
        // template's schema does not touch the table or another list.
        entry.output_schema = text.output_schema();
        // The double braces make this the object {"structuredOutput": true}. With single braces
        // the library would build the two-element array ["structuredOutput", true] instead.
        entry.model_requirements = nlohmann::json{{"structuredOutput", true}};
        entry.grounding_instructions = text.grounding;
        entry.policy_instructions = text.policy;
        // This flag and the next must hold these values for find_prompt_template to accept the
        // entry; with either one reversed, the built-in skill could not be found.
        entry.enabled = true;
        entry.deprecated = false;
        // The field names differ between the two types: the row's task is the record's
        // template_text, and purpose was stored separately above.
        entry.template_text = text.task;
        templates.push_back(std::move(entry));
    }
    return templates;
}

// Takes the list by value because the match is moved out of it. Passing the result of
// built_in_ai_skills directly avoids a copy, while passing a list the caller keeps copies all its
// entries and leaves the caller's list intact.
std::optional<records::AiPromptTemplate> find_prompt_template(std::vector<records::AiPromptTemplate> templates,
                                                              std::string_view id, std::uint32_t version) {
    auto found = std::ranges::find_if(templates, [&](const records::AiPromptTemplate& entry) {
        // The four conditions are tested together, so a disabled or deprecated entry does not hide
        // a later usable one with the same id and version. The version must be equal, not merely
        // recent enough: "grounded-content-planner" is built in at version 3, so a request for
        // version 2 finds nothing and does not fall back to 3.
        return entry.id == id && entry.version == version && entry.enabled && !entry.deprecated;
    });
    // An empty list, an unknown id and an entry that is switched off all end here, and the caller
    // cannot tell them apart from the result.
    if (found == templates.end())
        return std::nullopt;
    // Moves the strings and schema out of the parameter, which is destroyed on return, so the
    // result owns its data and does not depend on the list.
    return std::move(*found);
}

}  // namespace tovik::ai::skills
