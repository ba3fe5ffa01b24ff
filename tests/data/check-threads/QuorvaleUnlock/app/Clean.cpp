// Names threads without starting one: the check must pass this file.
#include <thread>

// A comment may say std::thread, std::async or .detach() freely.
unsigned cores() { return std::thread::hardware_concurrency(); }
std::thread::id current() { return std::this_thread::get_id(); }
