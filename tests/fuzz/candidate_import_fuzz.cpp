// The readers a résumé import runs on what the page sends, before anything is stored: the
// command's input record read from its JSON text, the standard base64 of the file, and the
// UTF-8 check that decides whether a file may be kept as plain text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/engine/json_forms.h"
#include "records/jobs/candidate_inputs.h"
#include "support/base64.h"
#include "support/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)tovik::support::decode_base64(text);
    (void)tovik::support::is_valid_utf8(text);
    auto input = tovik::records::read_from_text<tovik::records::CandidateProfileImportInput>(text);
    if (!input)
        return 0;
    if (auto bytes = tovik::support::decode_base64(input->data_base64))
        (void)tovik::support::is_valid_utf8(*bytes);
    (void)tovik::support::trim_white_space(input->original_filename);
    return 0;
}
