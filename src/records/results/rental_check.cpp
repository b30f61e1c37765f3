/*
 * Maps a rental check and the listing terms nested in it to JSON. The check's terms member is
 * converted through the RentalTerms table, so a change to those keys also changes the check's
 * form.
 */
#include "records/results/rental_check.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

// The members are raw JSON values, so a number, a string or null passes through without a type
// check. Each key is still required: a listing without a bedroom count carries "bedrooms" as null.
const RecordSpec& record_spec(std::type_identity<RentalTerms>) {
    static const RecordSpec spec = make_record_spec("RentalTerms",
                                                    {
                                                        required<&RentalTerms::rent_usd>("rentUsd"),
                                                        required<&RentalTerms::address>("address"),
                                                        required<&RentalTerms::bedrooms>("bedrooms"),
                                                        required<&RentalTerms::listed_available>("listedAvailable"),
                                                        required<&RentalTerms::availability>("availability"),
                                                    });
    return spec;
}

// Absence has two levels here: terms is empty as a whole when the listing was not there, while a
// listing that was there but lacks a value has null inside its terms. The saved-criteria match is
// required yet may be null, which keeps "no answer" apart from false.
const RecordSpec& record_spec(std::type_identity<RentalCheck>) {
    using C = RentalCheck;
    static const RecordSpec spec = make_record_spec("RentalCheck",
                                                    {
                                                        required<&C::checked_at>("checkedAt"),
                                                        required<&C::run_status>("runStatus"),
                                                        required<&C::cards_seen>("cardsSeen"),
                                                        required<&C::cards_checked>("cardsChecked"),
                                                        required<&C::newer_unverified>("newerUnverified"),
                                                        optional<&C::terms>("terms"),
                                                        required<&C::changed>("changed"),
                                                        required<&C::matches_saved_criteria>("matchesSavedCriteria"),
                                                    });
    return spec;
}

}  // namespace tovik::records
