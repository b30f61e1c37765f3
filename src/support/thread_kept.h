#pragma once
// An object that a thread keeps from call to call (a buffer that keeps its room, the last
// answer of a slow look-up), made at the thread's first use and destroyed as the thread ends.
//
// A `thread_local` with a destructor is no good for this: the first touch of one on a
// thread registers its destructor with the C library, which allocates for it and ends the
// whole process ("failed to register TLS destructor: out of memory") when that allocation
// fails, and that first touch may fall in the middle of any command. Here the thread holds
// a plain pointer, and the object's end is left to a POSIX thread key made once for the
// process: setting a key's value allocates nothing for the program's first keys, and where
// it cannot be set the object is only left to the process's end.

#include <pthread.h>

namespace tovik::support {

namespace thread_kept_detail {

template <class T>
void destroy(void* object) {
    delete static_cast<T*>(object);
}

// The key of T's objects, made at its first use: making a key allocates nothing, and a
// process that has none left keeps every object to its end.
template <class T>
const pthread_key_t* key() {
    static pthread_key_t made;
    static const bool exists = pthread_key_create(&made, &destroy<T>) == 0;
    return exists ? &made : nullptr;
}

}  // namespace thread_kept_detail

// The calling thread's T, made with T's default constructor at its first use there.
// Throws std::bad_alloc when it cannot be made (the next use tries again); never ends the
// process. Any thread; the object is the calling thread's alone.
template <class T>
T& thread_kept() {
    thread_local T* object = nullptr;
    if (object == nullptr) {
        T* made = new T();
        if (const pthread_key_t* key = thread_kept_detail::key<T>())
            (void)pthread_setspecific(*key, made);
        object = made;
    }
    return *object;
}

}  // namespace tovik::support
