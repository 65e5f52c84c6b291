// Build tool: writes the program's system-call filters as classic BPF programs, in C++ source
// form, for the program to load with seccomp at run time without linking libseccomp:
//   kStartFilter             the start-up filter: the calls of start_up_refusals() refused, with
//                            EPERM, every other call passing
//   kPhaseFilters[plan][n]   one allow-list for the n-th phase of each plan (plans.hpp): the calls
//                            of the phase's groups pass, where their argument checks hold; every
//                            other call of a group is refused with its errno (refusal_errno), and
//                            a number above every call the groups know (a newer kernel's) with
//                            ENOSYS, so that the C library falls back as on an older kernel
// one `{code, jt, jf, k},` line per instruction.
//   make_syscall_filter [--for-sanitizers] [--arch x86_64|aarch64] OUTPUT
// Each filter is for one architecture, the build machine's unless --arch names another (a cross
// build): its call numbers, and a call through any other architecture's ABI ends the process.
// --for-sanitizers keeps what the sanitizers' runtime needs: ptrace at start-up, and the
// sanitizer runtime's group in every phase.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <seccomp.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "confine/plans.hpp"
#include "confine/syscall_groups.hpp"
#include "confine/syscall_numbers.hpp"

namespace {

using xqt::confine::ArgumentCheck;
using xqt::confine::SyscallRule;

struct Failure {
  std::string what;
  int error;
};

scmp_compare compare_of(ArgumentCheck::Op op) {
  switch (op) {
    case ArgumentCheck::kEquals:
      return SCMP_CMP_EQ;
    case ArgumentCheck::kNotEquals:
      return SCMP_CMP_NE;
    case ArgumentCheck::kLess:
      return SCMP_CMP_LT;
    case ArgumentCheck::kGreater:
      return SCMP_CMP_GT;
    case ArgumentCheck::kMaskedEquals:
      return SCMP_CMP_MASKED_EQ;
  }
  return SCMP_CMP_EQ;
}

// What a filter is made of: the action for calls no rule names, and rules with their actions.
struct ActionRule {
  SyscallRule rule;
  std::uint32_t action;
};
struct FilterRules {
  std::string array_name;
  std::uint32_t default_action;
  std::vector<ActionRule> rules;
  bool newer_calls_unknown = false;  // numbers above the known calls answer ENOSYS
};

// The highest number of a call that the groups name, on `arch`.
unsigned highest_known(std::uint32_t arch) {
  int highest = 0;
  for (const xqt::confine::GroupInfo& group : xqt::confine::all_groups()) {
    for (const SyscallRule& rule : group.calls) {
      highest = std::max(highest, xqt::confine::syscall_number(rule.name, arch).value_or(0));
    }
  }
  return static_cast<unsigned>(highest);
}

// Ahead of `program`: a number above every known call of `arch` answers ENOSYS. Calls of another
// architecture or ABI go on to the program, which ends the process.
std::vector<sock_filter> with_newer_calls_unknown(std::vector<sock_filter> program,
                                                  std::uint32_t arch) {
  constexpr unsigned kX32Bit = 0x40000000;
  std::vector<sock_filter> ahead{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
                                 BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 0, 0),
                                 BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
  if (arch == SCMP_ARCH_X86_64) ahead.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kX32Bit, 0, 0));
  ahead.push_back(BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, highest_known(arch), 0, 1));
  ahead.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
  // The jumps that leave the check go to the program's first instruction.
  const auto to_program = [&](std::size_t at) {
    return static_cast<unsigned char>(ahead.size() - at - 1);
  };
  ahead[1].jf = to_program(1);
  if (arch == SCMP_ARCH_X86_64) ahead[3].jt = to_program(3);
  program.insert(program.begin(), ahead.begin(), ahead.end());
  return program;
}

// The BPF program of `filter` for `arch`, as raw instructions.
std::vector<sock_filter> compile(const FilterRules& filter, std::uint32_t arch, Failure& failure) {
  struct Context {
    scmp_filter_ctx ctx;
    ~Context() { seccomp_release(ctx); }
  } context{seccomp_init(filter.default_action)};
  scmp_filter_ctx ctx = context.ctx;
  const auto fail = [&](std::string what, int error) {
    failure = {std::move(what), error};
    return std::vector<sock_filter>{};
  };
  if (ctx == nullptr) return fail("seccomp_init", ENOMEM);
  if (int e = seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS); e < 0) {
    return fail("bad-arch action", -e);
  }
  if (arch != seccomp_arch_native()) {
    if (int e = seccomp_arch_add(ctx, arch); e < 0) return fail("architecture", -e);
    if (int e = seccomp_arch_remove(ctx, SCMP_ARCH_NATIVE); e < 0) return fail("architecture", -e);
  }
  // libseccomp takes a rule's number as the build machine's and translates it by name to another
  // architecture's; a call it does not know cannot be translated: in a filter for another
  // architecture such calls, refused whatever their arguments, are checked ahead of its program
  // (no allow-list allows a call that libseccomp does not know).
  const bool foreign = arch != seccomp_arch_native();
  std::vector<std::pair<int, std::uint32_t>> checked_ahead;
  for (const auto& [rule, action] : filter.rules) {
    const std::optional<int> numbered = xqt::confine::syscall_number(rule.name, arch);
    if (!numbered) continue;  // not a call of this architecture
    int number = *numbered;
    if (foreign) {
      const int native = seccomp_syscall_resolve_name(std::string(rule.name).c_str());
      if (native == __NR_SCMP_ERROR) {
        if (rule.check_count != 0 || action == SCMP_ACT_ALLOW) {
          return fail(std::string(rule.name) + " (unknown to libseccomp)", EINVAL);
        }
        checked_ahead.emplace_back(number, action);
        continue;
      }
      number = native;
    }
    std::vector<scmp_arg_cmp> checks;
    for (unsigned i = 0; i < rule.check_count; ++i) {
      const ArgumentCheck& check = rule.checks[i];
      const bool masked = check.op == ArgumentCheck::kMaskedEquals;
      checks.push_back({check.index, compare_of(check.op), masked ? check.mask : check.value,
                        masked ? check.value : 0});
    }
    if (int e = seccomp_rule_add_exact_array(ctx, action, number,
                                             static_cast<unsigned>(checks.size()), checks.data());
        e < 0) {
      return fail(std::string(rule.name), -e);
    }
  }

  // seccomp_export_bpf writes the raw instructions to a descriptor.
  std::FILE* raw = std::tmpfile();
  if (raw == nullptr) return fail("tmpfile", errno);
  if (int e = seccomp_export_bpf(ctx, fileno(raw)); e < 0) {
    std::fclose(raw);
    return fail("export", -e);
  }
  std::rewind(raw);
  std::vector<unsigned char> bytes;
  for (int c; (c = std::fgetc(raw)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
  std::fclose(raw);
  if (bytes.empty() || bytes.size() % sizeof(sock_filter) != 0) return fail("export", EINVAL);
  std::vector<sock_filter> program(bytes.size() / sizeof(sock_filter));
  std::memcpy(program.data(), bytes.data(), bytes.size());
  if (!checked_ahead.empty()) {
    std::vector<sock_filter> ahead{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
                                   BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
                                   BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
                                   BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (const auto& [number, action] : checked_ahead) {
      ahead.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1));
      ahead.push_back(BPF_STMT(BPF_RET | BPF_K, action));
    }
    program.insert(program.begin(), ahead.begin(), ahead.end());
  }
  if (filter.newer_calls_unknown) return with_newer_calls_unknown(std::move(program), arch);
  return program;
}

// The start-up filter: its refusals, everything else passing.
FilterRules start_filter(bool for_sanitizers) {
  FilterRules filter{"kStartFilter", SCMP_ACT_ALLOW, {}};
  for (const SyscallRule& rule : xqt::confine::start_up_refusals(for_sanitizers)) {
    filter.rules.push_back({rule, SCMP_ACT_ERRNO(EPERM)});
  }
  return filter;
}

// A phase's allow-list: the rules of its groups allow; a call that no rule of them names, and
// whose refusal is not EPERM, is refused with its own errno; every other call with EPERM, but for
// numbers above the known calls (ENOSYS).
FilterRules phase_filter(const xqt::confine::PhasePlan& phase, std::string array_name,
                         bool for_sanitizers) {
  FilterRules filter{std::move(array_name), SCMP_ACT_ERRNO(EPERM), {}, true};
  std::vector<std::string_view> named;  // the calls that have a rule of their own already
  for (const SyscallRule& rule : xqt::confine::allowed_calls(phase, for_sanitizers)) {
    filter.rules.push_back({rule, SCMP_ACT_ALLOW});
    named.push_back(rule.name);
  }
  for (const xqt::confine::GroupInfo& group : xqt::confine::all_groups()) {
    for (const SyscallRule& rule : group.calls) {
      const int error = xqt::confine::refusal_errno(rule.name);
      if (error == EPERM || std::ranges::find(named, rule.name) != named.end()) continue;
      filter.rules.push_back({rule, SCMP_ACT_ERRNO(static_cast<std::uint32_t>(error))});
      named.push_back(rule.name);
    }
  }
  return filter;
}

std::string source_of(std::string_view array_name, const std::vector<sock_filter>& program) {
  std::string text = "inline constexpr sock_filter " + std::string(array_name) + "[] = {\n";
  for (const sock_filter& insn : program) {
    char line[64];
    std::snprintf(line, sizeof line, "    {0x%04x, %u, %u, 0x%08x},\n", unsigned{insn.code},
                  unsigned{insn.jt}, unsigned{insn.jf}, unsigned{insn.k});
    text += line;
  }
  return text + "};\n";
}

int usage() {
  std::fprintf(stderr,
               "usage: make_syscall_filter [--for-sanitizers] [--arch x86_64|aarch64] OUTPUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool for_sanitizers = false;
  std::uint32_t arch = seccomp_arch_native();
  std::string output;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--for-sanitizers") {
      for_sanitizers = true;
    } else if (arg == "--arch" && i + 1 < argc) {
      arch = seccomp_arch_resolve_name(argv[++i]);
      if (arch == 0) return usage();
    } else if (output.empty() && !arg.starts_with("-")) {
      output = arg;
    } else {
      return usage();
    }
  }
  if (output.empty()) return usage();

  std::vector<FilterRules> filters{start_filter(for_sanitizers)};
  std::size_t most_phases = 0;
  for (const xqt::confine::CommandPlan& plan : xqt::confine::all_plans()) {
    most_phases = std::max(most_phases, plan.phases.size());
  }
  std::string table = "inline constexpr std::span<const sock_filter> kPhaseFilters[][" +
                      std::to_string(most_phases) + "] = {\n";
  for (const xqt::confine::CommandPlan& plan : xqt::confine::all_plans()) {
    table += "    {";
    for (std::size_t n = 0; n < plan.phases.size(); ++n) {
      std::string name =
          "kFilter_" + std::string(xqt::command_name(plan.command)) + "_" + std::to_string(n);
      table += name + ", ";
      filters.push_back(phase_filter(plan.phases[n], std::move(name), for_sanitizers));
    }
    table += "},\n";
  }
  table += "};\n";

  std::string text =
      "// Generated by make_syscall_filter; do not edit. One sock_filter instruction a line.\n";
  for (const FilterRules& filter : filters) {
    Failure failure;
    const std::vector<sock_filter> program = compile(filter, arch, failure);
    if (program.empty()) {
      std::fprintf(stderr, "make_syscall_filter: %s: %s: %s\n", filter.array_name.c_str(),
                   failure.what.c_str(), std::strerror(failure.error));
      return 1;
    }
    text += source_of(filter.array_name, program);
  }
  text += table;
  std::FILE* out = std::fopen(output.c_str(), "w");
  if (out == nullptr) {
    std::fprintf(stderr, "make_syscall_filter: %s: %s\n", output.c_str(), std::strerror(errno));
    return 1;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "make_syscall_filter: %s: write failed\n", output.c_str());
    return 1;
  }
  return 0;
}
