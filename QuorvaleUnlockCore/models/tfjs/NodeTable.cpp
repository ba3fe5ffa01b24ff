#include "QuorvaleUnlockCore/models/tfjs/NodeTable.h"

#include <optional>
#include <stdexcept>

#include "QuorvaleKit/foundation/CanonicalJson.h"

namespace quorvale::tfjsgraph {

using nlohmann::json;

namespace {

std::string stripPort(const std::string& name) {
  const auto colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(0, colon);
}

}  // namespace

std::string decoded(const json& text) {
  const auto bytes = CanonicalJson::fromBase64(text.get<std::string>());
  if (!bytes) throw std::runtime_error("an attribute isn\u2019t Base64 text");
  return std::string(bytes->begin(), bytes->end());
}

NodeTable::NodeTable(const json& graph, const Constants& constants) : constants_(constants) {
  for (const auto& n : graph.at("modelTopology").at("node")) {
    Node node;
    node.name = n.at("name").get<std::string>();
    node.op = n.at("op").get<std::string>();
    for (const auto& i : n.value("input", json::array())) {
      const auto s = i.get<std::string>();
      if (!s.starts_with("^")) node.inputs.push_back(stripPort(s));
    }
    if (n.contains("attr")) node.attrs = &n["attr"];
    nodes_[node.name] = std::move(node);
  }
  // Spelled-out operations become one node each; the nodes they skip are built only if something else
  // reads them.
  for (auto& [name, node] : nodes_) {
    if ((node.op == "Add" || node.op == "AddV2") && node.inputs.size() == 2) spelledPrelu(node);
    if (node.op == "Mul" && node.inputs.size() == 2) unitLength(node);
  }
}

const Node* NodeTable::find(const std::string& name) const {
  const auto it = nodes_.find(name);
  return it == nodes_.end() ? nullptr : &it->second;
}

const Node* NodeTable::nodeOf(const std::string& name, const char* op) const {
  const Node* n = find(name);
  return n && n->op == op ? n : nullptr;
}

const std::vector<float>* NodeTable::constantOf(const std::string& name) const {
  const auto it = constants_.find(name);
  return it == constants_.end() ? nullptr : &it->second.values;
}

void NodeTable::spelledPrelu(Node& node) {
  for (int side = 0; side < 2; ++side) {
    const Node* relu = nodeOf(node.inputs[side], "Relu");
    const Node* mul = nodeOf(node.inputs[1 - side], "Mul");
    if (!relu || !mul || relu->inputs.size() != 1 || mul->inputs.size() != 2) continue;
    const std::string& x = relu->inputs[0];
    for (int m = 0; m < 2; ++m) {
      const auto* c = constantOf(mul->inputs[m]);
      const Node* t = find(mul->inputs[1 - m]);
      if (!c || !t) continue;
      std::optional<std::vector<float>> slope;
      if (t->op == "Sub" && t->inputs.size() == 2 && t->inputs[0] == x) {
        const Node* abs = nodeOf(t->inputs[1], "Abs");
        if (abs && abs->inputs.size() == 1 && abs->inputs[0] == x) {
          slope = *c;
          for (float& v : *slope) v *= 2;
        }
      } else if (t->op == "Relu" && t->inputs.size() == 1) {
        const Node* neg = nodeOf(t->inputs[0], "Neg");
        if (neg && neg->inputs.size() == 1 && neg->inputs[0] == x) {
          slope = *c;
          for (float& v : *slope) v = -v;
        }
      }
      if (!slope) continue;
      node.op = "_SpelledPrelu";
      node.inputs = {x};
      node.extra = std::move(*slope);
      return;
    }
  }
}

void NodeTable::unitLength(Node& node) {
  for (int side = 0; side < 2; ++side) {
    const std::string x = node.inputs[side];
    const Node* rsqrt = nodeOf(node.inputs[1 - side], "Rsqrt");
    if (!rsqrt || rsqrt->inputs.size() != 1) continue;
    const Node* max = nodeOf(rsqrt->inputs[0], "Maximum");
    if (!max || max->inputs.size() != 2) continue;
    const Node* sum = nodeOf(max->inputs[0], "Sum");
    const auto* eps = constantOf(max->inputs[1]);
    if (!sum || !eps || eps->size() != 1 || sum->inputs.size() != 2) continue;
    const Node* square = nodeOf(sum->inputs[0], "Square");
    const auto* axes = constantOf(sum->inputs[1]);
    if (!square || !axes || axes->size() != 1 || square->inputs.size() != 1 || square->inputs[0] != x) continue;
    node.op = "_UnitLength";
    node.inputs = {x};
    node.extra = {(*eps)[0], (*axes)[0]};
    return;
  }
}

}  // namespace quorvale::tfjsgraph
