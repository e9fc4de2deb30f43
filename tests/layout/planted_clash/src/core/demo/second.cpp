/*
 * Caps an int from above only; negatives pass unchanged.
 */
namespace groovra {
namespace {
constexpr int kLimit = 4000;
}  // namespace

// 5000 gives 4000.
static int clamp(int v) { return v > kLimit ? kLimit : v; }

int second(int v) { return clamp(v); }
}  // namespace groovra
