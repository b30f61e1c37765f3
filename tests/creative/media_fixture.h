#pragma once
// A data directory with a migrated store, a worker, keys in an in-memory credential store
// and image providers played by a loopback stub, with the creative commands called through
// the dispatcher JSON in, JSON out; and small picture files made in memory.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "../ai/ai_commands_fixture.h"
#include "ai/commands.h"
#include "creative/commands.h"
#include "picture_files.h"

namespace tovik::testing {

// An MP4 header of `size` bytes: "ftyp" at offset 4, zeros after it.
std::string make_mp4(std::size_t size);

class CreativeFixture : public AiCommandsFixture {
protected:
    creative::CreativeServices services;

    void SetUp() override {
        AiCommandsFixture::SetUp();
        sql("INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w','Shop','p',1,1),"
            "('other','Other','p',1,1)");
    }
    // Registers the commands; tests that hand over services set them first.
    void register_all() {
        ai::register_commands(table);
        creative::register_commands(table, services);
    }
    void sql(const std::string& text) {
        store::Database db = MUST(store::open_database());
        MUST(db.execute_batch(text));
    }
    // The answer's error sentence, or "" for a success.
    std::string refusal(const char* command, const nlohmann::json& body) {
        std::string answer = call(command, body.dump());
        return answer.starts_with("error:") ? answer.substr(6) : "";
    }
    std::filesystem::path content_folder() const { return folder.path() / "app.tovik.desktop" / "content-assets"; }
};

}  // namespace tovik::testing
