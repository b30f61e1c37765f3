/*
 * Supplies the JSON names of three fact enumerations and the keys of three fact records. Overload
 * choice by `std::type_identity` lets generic code ask for a spec by type alone, and each spec is
 * a function-local static, built once even when threads race to the first call.
 */
#include "records/grounding/grounding_facts.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const EnumSpec& enum_spec(std::type_identity<FactPolarity>) {
    // Reading yields a variant's index and writing takes one, so position matters: "affirmative"
    // is 0 and "negative" is 1. Swapping them would reverse the meaning of stored facts.
    static const EnumSpec spec{"Polarity", {"affirmative", "negative"}};
    return spec;
}

const EnumSpec& enum_spec(std::type_identity<FactScope>) {
    // "unspecified" is a variant with its own text, at index 2, not a missing value.
    static const EnumSpec spec{"Scope", {"first_party", "third_party", "unspecified"}};
    return spec;
}

const EnumSpec& enum_spec(std::type_identity<FactConfirmation>) {
    static const EnumSpec spec{"Confirmation", {"from_source", "user_confirmed"}};
    return spec;
}

const RecordSpec& record_spec(std::type_identity<Quantity>) {
    using R = Quantity;
    static const RecordSpec spec =
        make_record_spec("Quantity", {required<&R::value>("value"), required<&R::unit>("unit")});
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ApprovedFact>) {
    using R = ApprovedFact;
    // Every field is `required`, so a new one added that way also has to be present in facts
    // written earlier.
    static const RecordSpec spec = make_record_spec(
        "ApprovedFact",
        {
            required<&R::id>("id"),
            required<&R::snapshot_id>("snapshotId"),
            required<&R::evidence>("evidence"),
            required<&R::subject>("subject"),
            required<&R::subject_tokens>("subjectTokens"),
            required<&R::relation>("relation"),
            required<&R::object_text>("objectText"),
            required<&R::object>("object"),
            required<&R::polarity>("polarity"),
            required<&R::conditions>("conditions"),
            required<&R::qualifiers>("qualifiers"),
            required<&R::quantities>("quantities"),
            required<&R::scope>("scope"),
            required<&R::confirmation>("confirmation"),
            required<&R::version>("version"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<MessageSourceFact>) {
    using R = MessageSourceFact;
    // Only `user_approved` is `defaulted`; the source, type and value must be given.
    static const RecordSpec spec = make_record_spec(
        "MessageSourceFact",
        {
            required<&R::source_id>("sourceId"),
            required<&R::fact_type>("factType"),
            required<&R::value>("value"),
            defaulted<&R::user_approved>("userApproved"),
        });
    return spec;
}

}  // namespace tovik::records
