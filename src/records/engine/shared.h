#pragma once
// A value that many holders read and none changes in place: copies of a Shared share one
// value, and `edit()` first gives the holder a value of its own. A Shared made by
// `shared_with_written_form` ("records/engine/container_kinds.h") also keeps its compact
// JSON text, written once when it was made, and its writers copy that text instead of
// writing the value again; `edit()` drops it. Its JSON form is the held value's.

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tovik::records {

template <class T>
class Shared {
public:
    Shared() : m_node(std::make_shared<Node>()) {}
    Shared(T value) : m_node(std::make_shared<Node>(std::move(value))) {}

    const T& operator*() const { return m_node->value; }
    const T* operator->() const { return &m_node->value; }
    operator const T&() const { return m_node->value; }

    // The value, to change: a copy when another holder shares it, and no longer written
    // from a kept text. The reference is this holder's alone until the holder is copied.
    T& edit() {
        if (m_node.use_count() != 1)
            m_node = std::make_shared<Node>(m_node->value);
        // Every node is made non-const, and this holder is now its only one.
        Node& own = const_cast<Node&>(*m_node);
        own.written.reset();
        return own.value;
    }

    // The compact JSON text the value writes as, when it was kept at making; else null.
    const std::string* written_form() const { return m_node->written ? &*m_node->written : nullptr; }

    friend bool operator==(const Shared& a, const Shared& b) { return a.m_node == b.m_node || *a == *b; }

    // For shared_with_written_form alone, which writes `written` from `value` itself.
    struct WrittenBy {};
    Shared(T value, std::string written, WrittenBy)
        : m_node(std::make_shared<Node>(std::move(value), std::move(written))) {}

private:
    struct Node {
        T value;
        std::optional<std::string> written;
        Node() = default;
        explicit Node(T held) : value(std::move(held)) {}
        Node(T held, std::string text) : value(std::move(held)), written(std::move(text)) {}
    };
    std::shared_ptr<const Node> m_node;
};

}  // namespace tovik::records
