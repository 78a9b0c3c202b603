// A small timing harness shared by the benchmark programs, native and under Wine alike: each row
// is the best of several runs, printed with its throughput and its ratio to the row named as the
// baseline, all measured in the same run.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Row {
    std::string name;
    double seconds;
    double bytes;
};

class Table {
public:
    explicit Table(std::string title) : title_(std::move(title)) {}

    // Runs work `repetitions` times and keeps the fastest run.
    double measure(const std::string& name, double bytes, const std::function<void()>& work,
                   int repetitions = 5) {
        double best = 1e300;
        for (int i = 0; i < repetitions; ++i) {
            const auto start = std::chrono::steady_clock::now();
            work();
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            best = std::min(best, elapsed.count());
        }
        rows_.push_back({name, best, bytes});
        return best;
    }

    void add(const std::string& name, double seconds, double bytes) {
        rows_.push_back({name, seconds, bytes});
    }

    // Prints every row; ratio is row time / baseline time (below 1 is faster than the baseline).
    void print(const std::string& baseline) const {
        const auto base = std::find_if(rows_.begin(), rows_.end(),
                                       [&](const Row& row) { return row.name == baseline; });
        std::printf("\n%s\n", title_.c_str());
        std::printf("%-44s %12s %10s %14s\n", "", "ms", "GB/s", "x baseline");
        for (const Row& row : rows_) {
            const double ratio = base == rows_.end() ? 0.0 : row.seconds / base->seconds;
            const double gbps = row.bytes > 0 ? row.bytes / row.seconds / 1e9 : 0.0;
            std::printf("%-44s %12.3f %10.3f %14.3f\n", row.name.c_str(), row.seconds * 1e3, gbps,
                        ratio);
        }
        std::fflush(stdout);
    }

private:
    std::string title_;
    std::vector<Row> rows_;
};

// Keeps the optimiser from dropping a computed value.
template <typename T> void keep(const T& value) {
    asm volatile("" : : "g"(&value) : "memory");
}

} // namespace bench
