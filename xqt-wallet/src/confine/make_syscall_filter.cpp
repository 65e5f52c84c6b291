// Build tool: writes the program's system-call filters (syscall_rules.hpp) as classic BPF
// programs, in C++ source form: one `inline constexpr sock_filter NAME[]` array a filter, one
// `{code, jt, jf, k},` line per instruction, for the program to load with seccomp at run time
// without linking libseccomp.
//   make_syscall_filter [--for-sanitizers] [--arch x86_64|aarch64] OUTPUT
// Each filter is for one architecture, the build machine's unless --arch names another (a cross
// build): its call numbers, and a call through any other architecture's ABI ends the process.
// --for-sanitizers keeps what the sanitizers' runtime needs (see syscall_rules.hpp).
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <seccomp.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "confine/syscall_rules.hpp"

namespace {

using xqt::confine::ArgumentCheck;
using xqt::confine::FilterRules;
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

// The number of `name` on `arch`; negative when the architecture has no such call (aarch64 has
// no chmod, only fchmodat).
int number_of(std::string_view name, std::uint32_t arch) {
  const std::string text(name);
  const int number = seccomp_syscall_resolve_name_arch(arch, text.c_str());
  if (number != __NR_SCMP_ERROR) return number;
  for (const auto& known : xqt::confine::new_syscalls()) {
    if (known.name == name) return known.number;
  }
  return __NR_SCMP_ERROR;
}

// The BPF program of `filter` for `arch`, as raw instructions.
std::vector<sock_filter> compile(const FilterRules& filter, std::uint32_t arch, Failure& failure) {
  struct Context {
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    ~Context() { seccomp_release(ctx); }
  } context;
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
  // architecture those calls (refused whatever their arguments) are checked ahead of its program.
  const bool foreign = arch != seccomp_arch_native();
  std::vector<int> checked_ahead;
  for (const SyscallRule& rule : filter.rules) {
    int number = number_of(rule.name, arch);
    if (number == __NR_SCMP_ERROR) return fail(std::string(rule.name), ENOSYS);
    if (number < 0) continue;  // not a call of this architecture
    if (foreign) {
      number = seccomp_syscall_resolve_name(std::string(rule.name).c_str());
      if (number == __NR_SCMP_ERROR) {
        if (rule.check_count != 0) return fail(std::string(rule.name), EINVAL);
        checked_ahead.push_back(number_of(rule.name, arch));
        continue;
      }
    }
    std::vector<scmp_arg_cmp> checks;
    for (unsigned i = 0; i < rule.check_count; ++i) {
      const ArgumentCheck& check = rule.checks[i];
      const bool masked = check.op == ArgumentCheck::kMaskedEquals;
      checks.push_back({check.index, compare_of(check.op), masked ? check.mask : check.value,
                        masked ? check.value : 0});
    }
    if (int e = seccomp_rule_add_exact_array(ctx, SCMP_ACT_ERRNO(EPERM), number,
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
    for (const int number : checked_ahead) {
      ahead.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1));
      ahead.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    }
    program.insert(program.begin(), ahead.begin(), ahead.end());
  }
  return program;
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

  std::string text =
      "// Generated by make_syscall_filter; do not edit. One sock_filter instruction a line.\n";
  for (const FilterRules& filter : xqt::confine::all_filters(for_sanitizers)) {
    Failure failure;
    const std::vector<sock_filter> program = compile(filter, arch, failure);
    if (program.empty()) {
      std::fprintf(stderr, "make_syscall_filter: %s: %s\n", failure.what.c_str(),
                   std::strerror(failure.error));
      return 1;
    }
    text += source_of(filter.array_name, program);
  }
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
