/*
 * Ties each member of the upgrade entry to a required JSON key, so that the generic record code
 * can read and write the struct through one shared field list.
 */
#include "records/jobs/employer_board.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<EmployerBoardUpgradeEntry>) {
    using E = EmployerBoardUpgradeEntry;
    // Compact text follows the order of this list, not that of the struct, so moving or renaming a
    // row here changes the text that the digest covers.
    static const RecordSpec spec = make_record_spec("EmployerBoardUpgradeEntry",
                                                    {
                                                        required<&E::url>("url"),
                                                        required<&E::role>("role"),
                                                        required<&E::limit>("limit"),
                                                        required<&E::reader_id>("readerId"),
                                                        required<&E::filter_id>("filterId"),
                                                        required<&E::reader_node>("readerNode"),
                                                        required<&E::filter_node>("filterNode"),
                                                    });
    return spec;
}

}  // namespace tovik::records
