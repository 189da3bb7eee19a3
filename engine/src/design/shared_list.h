#pragma once
// A list that copies of a design share until one of them edits it. The
// module builds its design once and every engine starts from a copy; the
// large read-only lists (the controls and their strings) then cost one
// counted pointer per engine instead of a deep copy each. Reading never
// copies: only the named edits below do, and only when another holder
// still shares the list, so a reader on the audio thread never allocates.
// Edits are made where a design is put together, off the audio thread.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace engine {

template <typename T>
class SharedList {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using const_iterator = typename std::vector<T>::const_iterator;
  // Read-only: iteration never detaches.
  using iterator = const_iterator;
  using const_reference = const T&;
  using reference = const T&;

  SharedList() = default;
  SharedList(std::vector<T> items) : items_(make(std::move(items))) {}  // NOLINT: a list reads as one
  SharedList(std::initializer_list<T> items) : items_(make(std::vector<T>(items))) {}

  SharedList& operator=(std::vector<T> items) {
    items_ = make(std::move(items));
    return *this;
  }
  SharedList& operator=(std::initializer_list<T> items) {
    items_ = make(std::vector<T>(items));
    return *this;
  }

  const std::vector<T>& list() const { return items_ ? *items_ : none(); }
  operator const std::vector<T>&() const { return list(); }  // NOLINT: reads as the list
  operator std::span<const T>() const { return list(); }    // NOLINT

  const_iterator begin() const { return list().begin(); }
  const_iterator end() const { return list().end(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  std::size_t size() const { return list().size(); }
  bool empty() const { return list().empty(); }
  const T* data() const { return list().data(); }
  const T& operator[](std::size_t i) const { return list()[i]; }
  const T& at(std::size_t i) const { return list().at(i); }
  const T& front() const { return list().front(); }
  const T& back() const { return list().back(); }

  // The list to edit, copied first when another holder shares it.
  std::vector<T>& edit() {
    if (!items_) {
      items_ = std::make_shared<std::vector<T>>();
    } else if (items_.use_count() > 1) {
      items_ = std::make_shared<std::vector<T>>(*items_);
    }
    return *items_;
  }

  void push_back(T item) { edit().push_back(std::move(item)); }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    return edit().emplace_back(std::forward<Args>(args)...);
  }
  void insert(const_iterator at, T item) {
    const auto offset = at - begin();
    auto& items = edit();
    items.insert(items.begin() + offset, std::move(item));
  }
  template <typename It>
  void insert(const_iterator at, It first, It last) {
    const auto offset = at - begin();
    auto& items = edit();
    items.insert(items.begin() + offset, first, last);
  }
  void insert(const_iterator at, std::initializer_list<T> items) { insert(at, items.begin(), items.end()); }
  void erase(const_iterator at) {
    const auto offset = at - begin();
    auto& items = edit();
    items.erase(items.begin() + offset);
  }
  void erase(const_iterator first, const_iterator last) {
    const auto from = first - begin();
    const auto to = last - begin();
    auto& items = edit();
    items.erase(items.begin() + from, items.begin() + to);
  }
  void clear() { items_.reset(); }
  void resize(std::size_t n) { edit().resize(n); }
  void reserve(std::size_t n) { edit().reserve(n); }

  // Whether two holders share one list (for tests of the sharing).
  bool shares_with(const SharedList& other) const { return items_ && items_ == other.items_; }

  friend bool operator==(const SharedList& a, const SharedList& b) { return a.list() == b.list(); }
  friend bool operator==(const SharedList& a, const std::vector<T>& b) { return a.list() == b; }

 private:
  static std::shared_ptr<std::vector<T>> make(std::vector<T> items) {
    return std::make_shared<std::vector<T>>(std::move(items));
  }
  static const std::vector<T>& none() {
    static const std::vector<T> none;
    return none;
  }

  // Never written through while shared: edit() copies first.
  std::shared_ptr<std::vector<T>> items_;
};

}  // namespace engine
