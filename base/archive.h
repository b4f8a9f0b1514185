// A record of plain values written and read by the same code, for state a
// program hands to its next image across an exec. Each struct lists its
// fields once, in a visit(ARCHIVE &, T &) function found by argument lookup,
// and that one list serves both ways, so saving and loading cannot drift
// apart. A short or damaged record reads as failed (ok() false, values
// zeroed), never past its end.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

class ARCHIVE {
public:
    explicit ARCHIVE(std::string *out) : out_(out) {}
    explicit ARCHIVE(std::string_view in) : in_(in) {}

    bool loading() const { return out_ == nullptr; }
    bool ok() const { return ok_; }
    // What a reader has not read yet.
    std::string_view rest() const { return in_.substr(at_); }

    template <class... T>
    void operator()(T &...fields)
    {
        (field(fields), ...);
    }

private:
    template <class T>
    void field(T &value)
    {
        if constexpr (std::is_same_v<T, bool>) {
            uint8_t byte = value;
            raw(&byte, 1);
            value = byte != 0;
        } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
            raw(&value, sizeof value);
        } else {
            visit(*this, value);
        }
    }

    template <class T, size_t N>
    void field(T (&array)[N])
    {
        for (T &item : array) field(item);
    }

    template <class C>
    void field(std::basic_string<C> &text)
    {
        uint64_t n = text.size();
        raw(&n, sizeof n);
        if (loading()) text.assign(fits(n, sizeof(C)) ? size_t(n) : 0, C{});
        raw(text.data(), text.size() * sizeof(C));
    }

    template <class T>
    void field(std::vector<T> &list)
    {
        uint64_t n = list.size();
        raw(&n, sizeof n);
        // Every element takes a byte at least: a count beyond what is left is damage.
        if (loading()) {
            list.clear();
            list.resize(fits(n, 1) ? size_t(n) : 0);
        }
        for (T &item : list) field(item);
    }

    template <class T>
    void field(std::unique_ptr<T> &item)
    {
        if (loading()) item = std::make_unique<T>();
        field(*item);
    }

    template <class A, class B>
    void field(std::pair<A, B> &pair)
    {
        field(pair.first);
        field(pair.second);
    }

    bool fits(uint64_t count, size_t each)
    {
        if (ok_ && count <= (in_.size() - at_) / each) return true;
        ok_ = false;
        return false;
    }

    void raw(void *data, size_t size)
    {
        if (!loading()) {
            out_->append(static_cast<const char *>(data), size);
            return;
        }
        if (!ok_ || size > in_.size() - at_) {
            ok_ = false;
            memset(data, 0, size);
            return;
        }
        memcpy(data, in_.data() + at_, size);
        at_ += size;
    }

    std::string *out_ = nullptr;
    std::string_view in_;
    size_t at_ = 0;
    bool ok_ = true;
};
