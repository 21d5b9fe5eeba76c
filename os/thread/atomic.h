// Interlocked operations on plain words: 32- and 64-bit integers and pointers that the engine
// keeps in ordinary fields and changes from several threads. Every operation is a full barrier
// (sequentially consistent), as the engine's lock-free counters expect.
//
// Return values follow the interlocked conventions, which differ between calls:
//   atomicIncrement, atomicDecrement, atomicAdd  -> the new value
//   atomicExchangeAdd, atomicExchange            -> the previous value
//   atomicCompareExchange                        -> the previous value (swapped only when it
//                                                   equalled `expected`)
// The target must be naturally aligned (checked in debug builds).
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <type_traits>

namespace os {

// 32- or 64-bit integers.
template <class T>
concept AtomicInteger =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && (sizeof(T) == 4 || sizeof(T) == 8);
// Integers above, or any object pointer.
template <class T>
concept AtomicWord = AtomicInteger<T> || std::is_pointer_v<T>;
// Anything atomicLoad/atomicStore accept: the words above, plus bytes and flags.
template <class T>
concept AtomicScalar = AtomicWord<T> || std::is_same_v<T, bool> ||
    (std::is_integral_v<T> && (sizeof(T) == 1 || sizeof(T) == 2));

namespace detail {
// Wrapping sum in unsigned arithmetic, so signed overflow is defined.
template <class T>
T wrapAdd(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
}

template <class T>
std::atomic_ref<T> ref(T* target) {
    assert(target != nullptr);
    assert(reinterpret_cast<std::uintptr_t>(target) % std::atomic_ref<T>::required_alignment == 0);
    return std::atomic_ref<T>(*target);
}
}  // namespace detail

// Adds one; answers the new value (wraps on overflow).
template <AtomicInteger T>
T atomicIncrement(T* target) {
    return detail::wrapAdd<T>(detail::ref(target).fetch_add(1), T(1));
}

// Subtracts one; answers the new value (wraps on overflow).
template <AtomicInteger T>
T atomicDecrement(T* target) {
    return detail::wrapAdd<T>(detail::ref(target).fetch_sub(1), static_cast<T>(-1));
}

// Adds `value`; answers the new value.
template <AtomicInteger T>
T atomicAdd(T* target, std::type_identity_t<T> value) {
    return detail::wrapAdd<T>(detail::ref(target).fetch_add(value), value);
}

// Adds `value`; answers the previous value.
template <AtomicInteger T>
T atomicExchangeAdd(T* target, std::type_identity_t<T> value) {
    return detail::ref(target).fetch_add(value);
}

// Stores `value`; answers the previous value.
template <AtomicWord T>
T atomicExchange(T* target, std::type_identity_t<T> value) {
    return detail::ref(target).exchange(value);
}

// Stores `desired` when the target equals `expected`; answers the previous value either way.
// The argument order is (target, desired, expected), as in the interlocked call it replaces.
template <AtomicWord T>
T atomicCompareExchange(T* target, std::type_identity_t<T> desired,
                        std::type_identity_t<T> expected) {
    detail::ref(target).compare_exchange_strong(expected, desired);
    return expected;  // on failure compare_exchange wrote the value it found
}

// Reads a word, flag or byte that other threads write without a lock.
template <AtomicScalar T>
T atomicLoad(const T* target) {
    return detail::ref(const_cast<T*>(target)).load();
}

// Writes a word, flag or byte that other threads read without a lock.
template <AtomicScalar T>
void atomicStore(T* target, std::type_identity_t<T> value) {
    detail::ref(target).store(value);
}

}  // namespace os
