#pragma once
// A value held on the heap, for records that contain themselves (a list type whose item
// type is again a type). Copies are deep; a Boxed always holds a value. Its JSON form is
// that of the held value ("records/engine/container_kinds.h").

#include <memory>
#include <utility>

namespace tovik::records {

template <class T>
class Boxed {
public:
    // Requires: T is complete where a Boxed is made, copied or destroyed.
    Boxed() : m_value(std::make_unique<T>()) {}
    Boxed(T value) : m_value(std::make_unique<T>(std::move(value))) {}
    Boxed(const Boxed& other) : m_value(std::make_unique<T>(*other.m_value)) {}
    Boxed(Boxed&& other) noexcept : m_value(std::make_unique<T>(std::move(*other.m_value))) {}
    Boxed& operator=(const Boxed& other) {
        *m_value = *other.m_value;
        return *this;
    }
    Boxed& operator=(Boxed&& other) noexcept {
        *m_value = std::move(*other.m_value);
        return *this;
    }
    ~Boxed() = default;

    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T* operator->() { return m_value.get(); }
    const T* operator->() const { return m_value.get(); }

private:
    std::unique_ptr<T> m_value;
};

}  // namespace tovik::records
