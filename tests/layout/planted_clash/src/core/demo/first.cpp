// Two files of one folder that build only while a batch keeps them apart.
namespace groovra {
namespace {
constexpr int kLimit = 200;
int clamp(int v) { return v > kLimit ? kLimit : v; }
}  // namespace

int first(int v) { return clamp(v); }
}  // namespace groovra
