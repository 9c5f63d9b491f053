#pragma once

#include <type_traits>

namespace vtr
{

/** Whole-value access to plain record fields shared between threads.

    The parameter records are plain bytes (they are copied to and from files as a block),
    so their fields can't be std::atomic. Host parameter threads and the editor write
    single fields while the audio thread reads them; these helpers make each such access
    a relaxed atomic one, so a reader always sees an old or a new value, never a torn one.
*/
template <typename T>
inline T loadRelaxed (const T& field) noexcept
{
    static_assert (std::is_trivially_copyable_v<T> && sizeof (T) <= 8);
    T value;
    __atomic_load (&field, &value, __ATOMIC_RELAXED);
    return value;
}

template <typename T>
inline void storeRelaxed (T& field, T value) noexcept
{
    static_assert (std::is_trivially_copyable_v<T> && sizeof (T) <= 8);
    __atomic_store (&field, &value, __ATOMIC_RELAXED);
}

} // namespace vtr
