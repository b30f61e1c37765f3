#pragma once
// The input of a picture imported for the image step "image-1" of the task "reader", which
// the tests that import pictures through tovik-invoke give: the picture as base64 text.

#include <string>

#include <nlohmann/json.hpp>

namespace tovik::testing {

inline nlohmann::json picture_import_input(std::string data_base64) {
    return {{"workerId", "reader"},
            {"planStepId", "image-1"},
            {"stepType", "image_generation"},
            {"inputMode", "user_supplied"},
            {"originalFilename", "photo.png"},
            {"mimeType", "image/png"},
            {"dataBase64", std::move(data_base64)}};
}

}  // namespace tovik::testing
