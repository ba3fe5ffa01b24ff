#pragma once
// A graph's nodes by name, with the operations a converter spelled out in several nodes (a PReLU, a
// scaling to unit length) rewritten as one node each.

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/models/tfjs/Network.h"

namespace quorvale::tfjsgraph {

// A text attribute's value: the graph stores texts as Base64.
std::string decoded(const nlohmann::json& text);

struct Node {
  std::string name;
  std::string op;
  std::vector<std::string> inputs;  // ports and control inputs dropped
  const nlohmann::json* attrs = nullptr;
  std::vector<float> extra;  // what a rewritten node carries (slopes, epsilon)

  const nlohmann::json* attr(const char* key) const {
    if (!attrs || !attrs->contains(key)) return nullptr;
    return &(*attrs)[key];
  }
  std::vector<int> ints(const char* key) const {
    std::vector<int> out;
    if (const nlohmann::json* a = attr(key); a && a->contains("list") && (*a)["list"].contains("i"))
      for (const auto& v : (*a)["list"]["i"]) out.push_back(std::stoi(v.get<std::string>()));
    return out;
  }
  std::string text(const char* key) const {
    if (const nlohmann::json* a = attr(key); a && a->contains("s")) return decoded((*a)["s"]);
    return {};
  }
  std::vector<std::string> texts(const char* key) const {
    std::vector<std::string> out;
    if (const nlohmann::json* a = attr(key); a && a->contains("list") && (*a)["list"].contains("s"))
      for (const auto& v : (*a)["list"]["s"]) out.push_back(decoded(v));
    return out;
  }
  bool flag(const char* key) const {
    if (const nlohmann::json* a = attr(key); a && a->contains("b")) return (*a)["b"].get<bool>();
    return false;
  }
  float number(const char* key, float otherwise) const {
    if (const nlohmann::json* a = attr(key); a && a->contains("f")) return (*a)["f"].get<float>();
    return otherwise;
  }
};

class NodeTable {
 public:
  NodeTable(const nlohmann::json& graph, const Constants& constants);
  const Node* find(const std::string& name) const;

 private:
  const Node* nodeOf(const std::string& name, const char* op) const;
  const std::vector<float>* constantOf(const std::string& name) const;
  // relu(x) + c·(x − |x|), or relu(x) + c·relu(−x): a PReLU with slope 2c or −c.
  void spelledPrelu(Node& node);
  // x · rsqrt(max(sum(x², last axis), ε)): x scaled to unit length.
  void unitLength(Node& node);

  const Constants& constants_;
  std::map<std::string, Node> nodes_;
};

}  // namespace quorvale::tfjsgraph
