#pragma once  // src/storage/scan_arena.h: bump allocation for the nodes and names of one scan

#include <cstddef>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace brisklane::storage {

// Hands out memory that lives as long as the arena; nothing is freed one by one. One arena per
// worker thread, so allocation takes no lock. Only for trivially destructible objects.
class ScanArena {
public:
    template <class T>
    T* make_array(std::size_t count)
    {
        static_assert(std::is_trivially_destructible_v<T>);
        if (count == 0)
            return nullptr;
        void* memory = allocate(sizeof(T) * count, alignof(T));
        return std::uninitialized_value_construct_n(static_cast<T*>(memory), count), static_cast<T*>(memory);
    }

    const char* copy(std::string_view text)
    {
        if (text.empty())
            return "";
        char* out = static_cast<char*>(allocate(text.size(), 1));
        std::copy(text.begin(), text.end(), out);
        return out;
    }

private:
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

    void* allocate(std::size_t bytes, std::size_t alignment)
    {
        std::size_t pad = (alignment - reinterpret_cast<std::uintptr_t>(next_) % alignment) % alignment;
        if (next_ == nullptr || pad + bytes > left_) {
            // A request larger than a block gets a block of its own, so the current block keeps its space.
            const std::size_t size = std::max(bytes + alignment, kBlockBytes);
            blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
            if (size > kBlockBytes) {
                std::byte* start = blocks_.back().get();
                start += (alignment - reinterpret_cast<std::uintptr_t>(start) % alignment) % alignment;
                return start;
            }
            next_ = blocks_.back().get();
            left_ = size;
            pad = (alignment - reinterpret_cast<std::uintptr_t>(next_) % alignment) % alignment;
        }
        std::byte* out = next_ + pad;
        next_ = out + bytes;
        left_ -= pad + bytes;
        return out;
    }

    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* next_ = nullptr;
    std::size_t left_ = 0;
};

}  // namespace brisklane::storage
