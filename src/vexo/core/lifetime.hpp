// Whether an object that a stored callback points to still exists.
//
// A click handler, a camera observer or a render hook outlives the call
// that made it, while the host's State and view belong to the host, which
// may destroy them first. Such an object carries a LifeToken; the callback
// keeps a Watched pointer made from the object and its token, and get()
// gives the object while it lives and null once it is gone.
//
//   Watched<State> kept(&state, state.life_token());
//   handler = [kept](...) { State* state = kept.get(); if (state == nullptr) return; ... };
//
// The check tells whether the object exists at the moment of the check: it
// does not keep the object alive. The owner must not destroy the object
// while a callback that uses it runs (the host's own thread runs both).
#pragma once

#include <memory>

namespace vexo {

// The life of the object that holds it as a member. A copy or a move is
// another object and gets a token of its own; assignment keeps the token.
class LifeToken {
public:
    LifeToken() : alive_(std::make_shared<char>()) {}
    LifeToken(const LifeToken& /*other*/) : LifeToken() {}
    LifeToken& operator=(const LifeToken& /*other*/) noexcept { return *this; }
    ~LifeToken() = default;

    // Expires when the token (with its object) is destroyed.
    [[nodiscard]] std::weak_ptr<const void> watch() const { return alive_; }

private:
    std::shared_ptr<const char> alive_;
};

// A pointer that turns null once the object's token is gone. A
// default-made Watched points at nothing.
template <class T>
class Watched {
public:
    Watched() = default;
    Watched(T* object, const LifeToken& token) : object_(object), alive_(token.watch()) {}

    // The object, or null when it was destroyed (or never given).
    [[nodiscard]] T* get() const { return alive_.expired() ? nullptr : object_; }

private:
    T* object_ = nullptr;
    std::weak_ptr<const void> alive_;
};

}  // namespace vexo
