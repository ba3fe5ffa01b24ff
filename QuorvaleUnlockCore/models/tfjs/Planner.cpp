#include "QuorvaleUnlockCore/models/tfjs/Planner.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "QuorvaleUnlockCore/models/tfjs/Layers.h"

namespace quorvale::tfjsgraph {

namespace {

// How often each tensor is read: by steps, by reshapes of it and as an output.
std::vector<int> readers(const Network& net) {
  std::vector<int> uses(net.tensors.size(), 0);
  for (const auto& s : net.steps)
    for (int i : s.inputs) ++uses[std::size_t(i)];
  for (const auto& t : net.tensors)
    if (t.aliasOf >= 0) ++uses[std::size_t(t.aliasOf)];
  for (int o : net.outputs) ++uses[std::size_t(o)];
  return uses;
}

// A constant that applies one value per channel (or one for all) of a tensor with `channels` channels.
std::optional<std::vector<float>> perChannel(const Network& net, int t, int channels) {
  const auto& tensor = net.tensor(t);
  if (!tensor.constant) return std::nullopt;
  const auto& shape = tensor.shape;
  for (std::size_t d = 0; d + 1 < shape.size(); ++d)
    if (shape[d] != 1) return std::nullopt;
  std::vector<float> v(tensor.constant->begin(), tensor.constant->begin() + std::ptrdiff_t(tensor.count));
  if (v.size() == 1) v.assign(std::size_t(channels), v[0]);
  if (int(v.size()) != channels) return std::nullopt;
  return v;
}

}  // namespace

void fold(Network& net) {
  auto uses = readers(net);
  std::vector<int> producer(net.tensors.size(), -1);
  std::vector<bool> gone(net.steps.size(), false);
  for (std::size_t i = 0; i < net.steps.size(); ++i) producer[std::size_t(net.steps[i].output)] = int(i);
  for (std::size_t i = 0; i < net.steps.size(); ++i) {
    Step& s = net.steps[i];
    // The tensor the step works on: for arithmetic with a constant, the other input.
    int x = s.inputs.empty() ? -1 : s.inputs[0];
    int constant = s.inputs.size() == 2 ? s.inputs[1] : -1;
    if (constant >= 0 && x >= 0 && net.tensor(x).constant) std::swap(x, constant);
    if (x < 0 || net.tensor(x).constant || uses[std::size_t(x)] != 1 || producer[std::size_t(x)] < 0) continue;
    Step& p = net.steps[std::size_t(producer[std::size_t(x)])];
    auto* conv = dynamic_cast<Convolution*>(p.layer.get());
    auto* fc = dynamic_cast<FullyConnected*>(p.layer.get());
    auto* clamped = dynamic_cast<ClampedLayer*>(p.layer.get());
    bool folded = false;
    if (auto* b = dynamic_cast<Binary*>(s.layer.get());
        b && (conv || fc) && clamped->unclamped() && constant >= 0 && net.shape(s.output) == net.shape(x)) {
      const int channels = conv ? conv->cout : fc->m;
      const bool subtractsTheTensor = b->what == Arithmetic::subtract && s.inputs[0] != x;
      if (auto c = subtractsTheTensor ? std::nullopt : perChannel(net, constant, channels)) {
        if (b->what == Arithmetic::multiply) {
          conv ? conv->scale(*c) : fc->scale(*c);
          folded = true;
        } else if (b->what == Arithmetic::add || b->what == Arithmetic::subtract) {
          if (b->what == Arithmetic::subtract)
            for (float& v : *c) v = -v;
          conv ? conv->shift(*c) : fc->shift(*c);
          folded = true;
        }
      }
    } else if (auto* c = dynamic_cast<Clamp*>(s.layer.get()); c && clamped) {
      // clamp(clamp(x, a, b), c, d) is clamp(x, clamp(a, c, d), clamp(b, c, d)).
      const float lo = std::clamp(clamped->lo, c->lo, c->hi), hi = std::clamp(clamped->hi, c->lo, c->hi);
      const auto* binary = dynamic_cast<Binary*>(p.layer.get());
      const bool takesClamp = !binary || binary->what == Arithmetic::add || binary->what == Arithmetic::subtract ||
                              binary->what == Arithmetic::multiply;
      if (lo < hi && takesClamp) {
        clamped->lo = lo;
        clamped->hi = hi;
        folded = true;
      }
    }
    if (!folded) continue;
    p.output = s.output;
    producer[std::size_t(s.output)] = producer[std::size_t(x)];
    gone[i] = true;
  }
  std::vector<Step> kept;
  for (std::size_t i = 0; i < net.steps.size(); ++i)
    if (!gone[i]) kept.push_back(std::move(net.steps[i]));
  net.steps = std::move(kept);
}

void prune(Network& net) {
  std::vector<bool> needed(net.tensors.size(), false);
  const auto need = [&](int t) {
    for (; t >= 0; t = net.tensor(t).aliasOf) needed[std::size_t(t)] = true;
  };
  for (int o : net.outputs) need(o);
  std::vector<bool> keep(net.steps.size(), false);
  for (std::size_t i = net.steps.size(); i-- > 0;) {
    if (!needed[std::size_t(net.steps[i].output)]) continue;
    keep[i] = true;
    for (int t : net.steps[i].inputs) need(t);
  }
  std::vector<Step> kept;
  for (std::size_t i = 0; i < net.steps.size(); ++i)
    if (keep[i]) kept.push_back(std::move(net.steps[i]));
  net.steps = std::move(kept);
}

void plan(Network& net) {
  const std::size_t n = net.tensors.size();
  constexpr int kForever = std::numeric_limits<int>::max();
  std::vector<int> first(n, kForever), last(n, -1);
  first[std::size_t(net.base(net.input))] = -1;
  for (std::size_t i = 0; i < net.steps.size(); ++i) {
    const auto& s = net.steps[i];
    const auto b = std::size_t(net.base(s.output));
    first[b] = std::min(first[b], int(i));
    last[b] = std::max(last[b], int(i));
    for (int t : s.inputs) last[std::size_t(net.base(t))] = std::max(last[std::size_t(net.base(t))], int(i));
  }
  for (int o : net.outputs) last[std::size_t(net.base(o))] = kForever;
  last[std::size_t(net.base(net.input))] = std::max(last[std::size_t(net.base(net.input))], 0);

  struct Block {
    std::size_t offset, size;
    int tensor;
  };
  std::vector<Block> live;  // by offset
  std::size_t end = 0;
  const auto room = [](std::size_t count) { return (count + kSlack + 15) / 16 * 16; };
  const auto place = [&](int t) {
    const std::size_t size = room(net.tensor(t).count);
    std::size_t at = 0, best = std::numeric_limits<std::size_t>::max(), bestGap = best;
    for (const auto& b : live) {
      if (b.offset >= at + size && b.offset - at < bestGap) best = at, bestGap = b.offset - at;
      at = std::max(at, b.offset + b.size);
    }
    if (best == std::numeric_limits<std::size_t>::max()) best = at;
    net.tensors[std::size_t(t)].offset = best;
    live.push_back({best, size, t});
    std::sort(live.begin(), live.end(), [](const Block& a, const Block& b) { return a.offset < b.offset; });
    end = std::max(end, best + size);
  };
  place(net.base(net.input));
  for (std::size_t i = 0; i < net.steps.size(); ++i) {
    std::erase_if(live, [&](const Block& b) { return last[std::size_t(b.tensor)] < int(i); });
    const int out = net.base(net.steps[i].output);
    if (first[std::size_t(out)] == int(i) && !net.tensor(out).constant) place(out);
  }
  const std::size_t bytes = std::max<std::size_t>(64, (end * sizeof(float) + 63) / 64 * 64);
  net.arena.reset(static_cast<float*>(std::aligned_alloc(64, bytes)));
  if (net.arena) std::memset(net.arena.get(), 0, bytes);
}

}  // namespace quorvale::tfjsgraph
