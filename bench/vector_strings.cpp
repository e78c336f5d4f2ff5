// For scale: resident bytes per item of the plainest container of the same forty-byte items.

#include "BenchUtil.h"

int main(int argc, char **argv)
{
    const long long count = bench::optionInt(argc, argv, "--items", 1000000);
    const int64_t before = bench::residentBytes();
    std::vector<std::string> items;
    for (long long i = 0; i < count; ++i)
        items.push_back(bench::item40(i));
    const int64_t after = bench::residentBytes();
    size_t check = 0;
    for (const std::string &item : items)
        check += item.size();
    bench::report("items", double(items.size()));
    bench::report("bytes", double(check));
    bench::report("rss_per_item", double(after - before) / double(count));
    return 0;
}
