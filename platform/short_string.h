// The program's string: code page 437 bytes, at most 255 of them, like the
// length-prefixed strings of DOS programs. Every operation that would make a
// string longer cuts it to 255, so no caller has to remember the limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class Str {
 public:
  static constexpr std::size_t kMaxLength = 255;

  Str() = default;
  Str(const char* text) : Str(std::string_view(text)) {}
  Str(std::string_view text) : text_(text.substr(0, kMaxLength)) {}
  Str(const std::string& text) : Str(std::string_view(text)) {}
  Str(std::size_t count, char c) : text_(count < kMaxLength ? count : kMaxLength, c) {}

  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  // 0-based access: the first character is index 0.
  char operator[](std::size_t i) const { return text_[i]; }
  char& operator[](std::size_t i) { return text_[i]; }
  std::uint8_t byte(std::size_t i) const { return static_cast<std::uint8_t>(text_[i]); }
  char back() const { return text_.back(); }

  std::string_view view() const { return text_; }
  const std::string& str() const { return text_; }
  const char* c_str() const { return text_.c_str(); }

  Str& operator+=(const Str& other) { return Append(other.view()); }
  Str& operator+=(std::string_view other) { return Append(other); }
  Str& operator+=(const char* other) { return Append(other); }
  Str& operator+=(char c) { return Append(std::string_view(&c, 1)); }

  // Cuts the string to at most `length` characters.
  void Truncate(std::size_t length) {
    if (length < text_.size()) text_.resize(length);
  }
  void PopBack() { text_.pop_back(); }
  // Removes `count` characters from index `index` on (0-based).
  void Erase(std::size_t index, std::size_t count = 1) {
    if (index < text_.size()) text_.erase(index, count);
  }
  // Inserts at index (0-based); the last character falls off a full string.
  void Insert(std::size_t index, char c) {
    if (index > text_.size()) index = text_.size();
    text_.insert(text_.begin() + static_cast<std::ptrdiff_t>(index), c);
    Truncate(kMaxLength);
  }
  Str Substr(std::size_t index, std::size_t count = std::string::npos) const {
    return index < text_.size() ? Str(std::string_view(text_).substr(index, count)) : Str();
  }
  bool Contains(std::string_view needle) const { return text_.find(needle) != std::string::npos; }

  friend bool operator==(const Str&, const Str&) = default;
  friend bool operator==(const Str& a, const char* b) { return a.view() == b; }
  friend Str operator+(Str a, const Str& b) { return a += b; }
  friend Str operator+(Str a, const char* b) { return a += b; }
  friend Str operator+(const char* a, const Str& b) { return Str(a) += b; }

 private:
  Str& Append(std::string_view more) {
    std::size_t room = kMaxLength - text_.size();
    text_.append(more.substr(0, room));
    return *this;
  }

  std::string text_;
};
