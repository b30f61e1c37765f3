#include "platform/shell/invoke_call.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>
#include <cstdio>
#include <new>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "support/out_of_memory.h"

namespace tovik::platform::shell {

namespace {

const std::shared_ptr<const nlohmann::json>& json_null() {
    static const auto null = std::make_shared<const nlohmann::json>(nullptr);
    return null;
}

// The two answers of a call whose memory ran out, made at their first use, which the start
// of every program makes (prepare_memory_answers), so that answering them later allocates
// nothing. Nothing of them is made before main, where a failed allocation could only end
// the program.
struct MemoryAnswers {
    std::shared_ptr<const nlohmann::json> memory = std::make_shared<const nlohmann::json>(k_out_of_memory_text);
    std::shared_ptr<const nlohmann::json> saved =
        std::make_shared<const nlohmann::json>(k_saved_without_memory_text);
};

const MemoryAnswers& memory_answers() {
    static const MemoryAnswers answers;
    return answers;
}

}  // namespace

InvokeBody::InvokeBody() : m_json(json_null()) {}

InvokeBody InvokeBody::from_json(nlohmann::json value) {
    InvokeBody body;
    body.m_json = std::make_shared<const nlohmann::json>(std::move(value));
    return body;
}

Result<InvokeBody> InvokeBody::from_json_text(std::string text) {
    InvokeBody body;
    body.m_json = std::make_shared<const nlohmann::json>(TRY(tovik::json::parse_at_most(text, k_most_argument_values)));
    body.m_text = std::make_shared<const std::string>(std::move(text));
    return body;
}

InvokeBody InvokeBody::from_raw(std::vector<std::uint8_t> bytes) {
    InvokeBody body;
    body.m_json = nullptr;
    body.m_raw = std::move(bytes);
    return body;
}

const nlohmann::json& InvokeBody::json() const { return *m_json; }

AnswerBody::AnswerBody() : m_value(json_null()) {}

AnswerBody::AnswerBody(nlohmann::json value)
    : m_value(std::make_shared<const nlohmann::json>(std::move(value))) {}

AnswerBody AnswerBody::shared(std::shared_ptr<const nlohmann::json> value) {
    AnswerBody body;
    body.m_value = std::move(value);
    return body;
}

AnswerBody AnswerBody::from_text(std::string text) {
    AnswerBody body;
    body.m_value = nullptr;
    body.m_text = std::move(text);
    return body;
}

const nlohmann::json& AnswerBody::json() const { return *m_value; }

nlohmann::json AnswerBody::to_value() const {
    if (!is_text())
        return *m_value;
    auto value = tovik::json::parse_or_discarded(m_text);
    return value.is_discarded() ? nlohmann::json(nullptr) : value;
}

struct Responder::State {
    std::string command;
    AnswerSink sink;
    std::atomic<bool> answered{false};
    // The memory answer that could not be handed over for want of memory: owed to the call.
    std::shared_ptr<const nlohmann::json> owed;
};

namespace {

// The calls whose memory answer could not be handed over, kept from their responder's end
// until answer_owed_calls hands it over, once memory has come back. The room for them is
// made with the memory answers, so that keeping one allocates nothing; beyond it a call
// stays unanswered, as before.
struct OwedAnswers {
    static constexpr std::size_t k_room = 256;
    std::mutex mutex;
    std::vector<Responder> calls;  // guarded by mutex
};

OwedAnswers& owed_answers() {
    static OwedAnswers* const owed = [] {
        auto* made = new OwedAnswers();
        made->calls.reserve(OwedAnswers::k_room);
        return made;
    }();
    return *owed;
}

}  // namespace

Responder::Responder(std::string command, AnswerSink sink)
    : m_state(std::make_unique<State>()) {
    m_state->command = std::move(command);
    m_state->sink = std::move(sink);
}

Responder::Responder() = default;

Responder::Responder(Responder&&) noexcept = default;

Responder& Responder::operator=(Responder&& other) noexcept {
    if (this != &other) {
        // Dropping an unanswered call here would leave its page waiting; the destructor
        // logs that, so run it for the old state.
        Responder dropped(std::move(*this));
        m_state = std::move(other.m_state);
    }
    return *this;
}

Responder::~Responder() {
    // A call whose memory answer found no memory to be handed over is answered later.
    if (m_state && !m_state->answered.load() && m_state->owed) {
        OwedAnswers& owed = owed_answers();
        std::lock_guard lock(owed.mutex);
        if (owed.calls.size() < owed.calls.capacity()) {
            owed.calls.emplace_back(std::move(*this));
            return;
        }
    }
    if (m_state && !m_state->answered.load())
        std::fprintf(stderr, "[tovik-shell] The call %s ended without an answer.\n",
                     m_state->command.c_str());
}

void Responder::reject_with_made_answer(const std::shared_ptr<const nlohmann::json>& made) noexcept {
    if (!m_state || m_state->answered.load())
        return;
    try {
        answer(AnswerKind::Error, AnswerBody::shared(made));
    } catch (...) {
        m_state->owed = made;
    }
}

// Where the answers could not be made yet, the call stays unanswered: its caller says then
// that no memory was left even to answer.
void Responder::reject_for_want_of_memory() noexcept {
    try {
        reject_with_made_answer(memory_answers().memory);
    } catch (...) {
    }
}

void Responder::reject_saved_without_memory() noexcept {
    try {
        reject_with_made_answer(memory_answers().saved);
    } catch (...) {
    }
}

void prepare_memory_answers() {
    (void)memory_answers();
    (void)owed_answers();
}

void answer_owed_calls() noexcept {
    OwedAnswers& owed = owed_answers();
    for (;;) {
        Responder call;
        {
            std::lock_guard lock(owed.mutex);
            if (owed.calls.empty())
                return;
            call = std::move(owed.calls.back());
            owed.calls.pop_back();
        }
        try {
            call.answer(AnswerKind::Error, AnswerBody::shared(call.m_state->owed));
        } catch (...) {
            // Memory is still short: the call waits for the next look, in the room it had.
            std::lock_guard lock(owed.mutex);
            owed.calls.push_back(std::move(call));
            return;
        }
    }
}

void Responder::leave_unanswered() {
    if (m_state)
        m_state->answered.store(true);
    m_state.reset();
}

bool Responder::answered() const { return m_state && m_state->answered.load(); }

bool Responder::resolve(AnswerBody body) { return answer(AnswerKind::Success, std::move(body)); }

bool Responder::reject(AnswerBody body) { return answer(AnswerKind::Error, std::move(body)); }

bool Responder::reject_with_text(std::string_view message) {
    return answer(AnswerKind::Error, AnswerBody(nlohmann::json(std::string(message))));
}

bool Responder::answer(AnswerKind kind, AnswerBody&& body) {
    if (!m_state) {
        std::fprintf(stderr, "[tovik-shell] An answer to a call that was moved away was ignored.\n");
        return false;
    }
    if (m_state->answered.exchange(true)) {
        std::fprintf(stderr, "[tovik-shell] A second answer to the call %s was ignored.\n",
                     m_state->command.c_str());
        return false;
    }
    // A sink that could not take the answer (no memory to hand it over) leaves the call
    // unanswered, so that the caller may still answer it another way.
    try {
        if (m_state->sink)
            m_state->sink(kind, std::move(body));
    } catch (...) {
        m_state->answered.store(false);
        throw;
    }
    return true;
}

}  // namespace tovik::platform::shell
