// Blocks of imprimitivity by union-find over the generators' action, block systems as orbits
// of point sets, primitivity and the degree of multiple transitivity.
#include <algorithm>
#include <set>
#include <string>

#include "group/group.hpp"
#include "core/interrupt.hpp"

namespace group {

namespace {

// Relinks x to its grandparent at each step, which shortens later lookups; the walk ends at a
// root, which is its own parent. With links 3 to 2 to 1 to 0, looking up 3 sets parent[3] to 1,
// jumps to 1, then reaches 0.
std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

bool size_then_lex(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

}  // namespace

// Finds the finest partition that joins all the points and is preserved by the generators, then
// returns the class of points[0] in ascending order. Under the 4-cycle 0, 1, 2, 3, the points {0,
// 2} join first, their image joins 1 with 3, and the next image adds nothing, so the result is {0,
// 2}. A single point comes back alone.
std::vector<std::uint32_t> Group::min_block(const std::vector<std::uint32_t>& points) const {
    qn::check(!points.empty(), "a block needs at least one point");
    for (auto p : points) qn::check(p < degree, "a block point outside the degree");
    std::vector<std::uint32_t> parent(degree);
    for (std::uint32_t i = 0; i < degree; ++i) parent[i] = i;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
    const std::uint32_t alpha = points[0];
    auto merge = [&](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t ra = find_root(parent, a);
        const std::uint32_t rb = find_root(parent, b);
        if (ra == rb) return;
        parent[rb] = ra;
        // Only pairs that joined two classes are queued, since their images imply those of the
        // pairs already connected. Each join removes one class, so at most degree - 1 pairs are
        // queued.
        stack.emplace_back(a, b);
    };
    for (std::size_t i = 1; i < points.size(); ++i) merge(alpha, points[i]);
    for (std::uint64_t steps = 0; !stack.empty(); ++steps) {
        interrupt::poll_every(steps, 1023);
        // Copied before the pop, because merge may push onto this same stack.
        const auto [a, b] = stack.back();
        stack.pop_back();
        for (const Perm& g : gens) merge(g.images[a], g.images[b]);
    }
    const std::uint32_t root = find_root(parent, alpha);
    std::vector<std::uint32_t> block;
    for (std::uint32_t i = 0; i < degree; ++i)
        if (find_root(parent, i) == root) block.push_back(i);
    return block;
}

std::vector<std::vector<std::uint32_t>> Group::block_system(
    const std::vector<std::uint32_t>& points) const {
    // The points need not form a block: the images of another set may overlap, and then the limits
    // below bound the search. An empty input gives one empty set.
    for (auto p : points) qn::check(p < degree, "a block point outside the degree");
    std::vector<std::uint32_t> b0 = points;
    std::sort(b0.begin(), b0.end());
    b0.erase(std::unique(b0.begin(), b0.end()), b0.end());
    std::set<std::vector<std::uint32_t>> found{b0};
    std::vector<std::vector<std::uint32_t>> stack{b0};
    while (!stack.empty()) {
        interrupt::poll();
        const auto b = std::move(stack.back());
        stack.pop_back();
        for (const Perm& g : gens) {
            std::vector<std::uint32_t> img;
            img.reserve(b.size());
            for (auto x : b) img.push_back(g.images[x]);
            // Sorting gives each set a single form, so a set reached again by another route is
            // recognised.
            std::sort(img.begin(), img.end());
            if (found.insert(img).second) {
                // The orbit of an arbitrary point set can be far larger than memory.
                if (found.size() > MAX_SETS || found.size() * b0.size() > MAX_SET_POINTS)
                    throw TooLarge("the orbit of the point set has more than " +
                                   std::to_string(found.size() - 1) + " sets");
                stack.push_back(std::move(img));
            }
        }
    }
    return {found.begin(), found.end()};
}

std::vector<std::vector<std::uint32_t>> Group::blocks_containing(std::uint32_t alpha) const {
    qn::check(alpha < degree, "a block point outside the degree");
    const Group h = stabilizer(alpha);
    std::set<std::vector<std::uint32_t>> minimal;
    for (const auto& o : h.orbits()) {
        // One x per orbit is enough: the stabiliser fixes alpha, so it maps a block through alpha
        // to itself, and a block holding x holds the whole orbit of x.
        const std::uint32_t x = o.front();
        if (x == alpha) continue;
        interrupt::poll();
        auto b = min_block({alpha, x});
        // The whole point set is left out. The rest need not be minimal by inclusion: for alpha =
        // 0 under an 8-cycle, x = 2 gives {0, 2, 4, 6}, which contains the {0, 4} found from x =
        // 4.
        if (b.size() < degree) minimal.insert(std::move(b));
    }
    std::set<std::vector<std::uint32_t>> all = minimal;
    std::vector<std::vector<std::uint32_t>> work(minimal.begin(), minimal.end());
    while (!work.empty()) {
        const auto b = std::move(work.back());
        work.pop_back();
        interrupt::poll();
        // Every block through alpha is a join of these starting blocks, so adding one at a time
        // until nothing new appears finds them all.
        for (const auto& c : minimal) {
            if (std::includes(b.begin(), b.end(), c.begin(), c.end())) continue;
            std::vector<std::uint32_t> u = b;
            for (auto x : c)
                if (!std::binary_search(b.begin(), b.end(), x)) u.push_back(x);
            auto d = min_block(u);
            if (d.size() < degree && all.insert(d).second) work.push_back(std::move(d));
        }
    }
    std::vector<std::vector<std::uint32_t>> out(all.begin(), all.end());
    std::sort(out.begin(), out.end(), size_then_lex);
    return out;
}

bool Group::is_primitive() const {
    if (degree < 2) return true;
    // Once the group is transitive, every block system has a block through 0, so testing those
    // blocks settles the question.
    if (orbit(0).size() != degree) return false;
    if (degree == 2) return true;
    const Group h = stabilizer(0);
    for (const auto& o : h.orbits()) {
        if (o.front() == 0) continue;
        interrupt::poll();
        if (min_block({0, o.front()}).size() < degree) return false;
    }
    return true;
}

// Counts how many points can be fixed in turn while the stabiliser of those already fixed stays
// transitive on the rest. For the alternating group on 4 points the orbits have sizes 4 and 3,
// then 1 with 2 points remaining, so the answer is 2.
std::size_t Group::transitivity() const {
    Group g = *this;
    std::vector<char> fixed(degree, 0);
    std::size_t k = 0;
    for (;;) {
        interrupt::poll();
        std::uint32_t r = 0;
        std::size_t remaining = 0;
        for (std::uint32_t i = degree; i-- > 0;)
            if (!fixed[i]) {
                r = i;
                ++remaining;
            }
        // Must come before the orbit call: at degree 0 there is no point r to ask about.
        if (remaining == 0) return k;
        if (g.orbit(r).size() != remaining) return k;
        fixed[r] = 1;
        g = g.stabilizer(r);
        ++k;
    }
}

}  // namespace group
