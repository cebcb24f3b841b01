"""Builds the fuzz targets of fuzz/ with clang and runs each of them.

For every target fuzz/<name>.cpp:
  1. each input kept in fuzz/regressions/<name>/ is replayed once; it must run
     clean, unless fuzz/regressions/open.txt lists it as a finding still open
     (then it is reported, and reported again once it runs clean);
  2. the target fuzzes for a bounded time from a copy of fuzz/corpus/<name>/.
     A new crash fails the test; its input is kept under the build directory
     (fuzz-findings/) to be added to fuzz/regressions/. A target with an open
     finding fuzzes in fork mode, going on past crashes; each input it kept
     is replayed, and only one whose report carries no open finding's
     signature fails the test.

Exit 0 when nothing new failed, 1 otherwise, 77 when clang or libFuzzer is
missing (ctest shows the test as skipped). The time per target is
--seconds, or CLEPSYRA_FUZZ_SECONDS (default 12).
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile


def have_fuzzer_toolchain():
    if shutil.which("clang++") is None or shutil.which("clang") is None:
        return False, "clang++ not found"
    probe = tempfile.mkdtemp(prefix="clepsyra-fuzz-probe-")
    try:
        source = os.path.join(probe, "probe.cpp")
        with open(source, "w") as f:
            f.write('#include <cstddef>\n#include <cstdint>\nextern "C" int '
                    "LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
        result = subprocess.run(["clang++", "-fsanitize=fuzzer,address,undefined", source, "-o",
                                 os.path.join(probe, "probe")], capture_output=True, text=True)
        if result.returncode != 0:
            return False, "clang++ cannot link libFuzzer: " + result.stderr.strip()[-300:]
        return True, ""
    finally:
        shutil.rmtree(probe, ignore_errors=True)


def read_open_findings(path):
    """{target: [(file name, signature)]} from open.txt: one finding a line,
    '<target> <regression file> <signature text>' ('#' starts a comment)."""
    findings = {}
    if not os.path.exists(path):
        return findings
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            target, name, signature = line.split(None, 2)
            findings.setdefault(target, []).append((name, signature))
    return findings


def build(source, build_dir, jobs):
    """Configures and builds; a target that does not build is reported when
    its turn comes, the others still run (make -k)."""
    env = dict(os.environ, CC="clang", CXX="clang++")
    configure = ["cmake", "-S", source, "-B", build_dir, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                 "-DCMAKE_MAKE_PROGRAM=" + (shutil.which("make") or "make"), "-G", "Unix Makefiles"]
    for command in (configure, ["cmake", "--build", build_dir, "-j", str(jobs), "--", "-k"]):
        result = subprocess.run(command, env=env, capture_output=True, text=True)
        if result.returncode != 0:
            errors = [line for line in (result.stdout + result.stderr).splitlines()
                      if "error" in line.lower()]
            print("\n".join(errors[-40:]))
            if command is configure:
                return False
    return True


def tail(text, lines=40):
    return "\n".join(text.splitlines()[-lines:])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--seconds", type=int,
                        default=int(os.environ.get("CLEPSYRA_FUZZ_SECONDS", "12")))
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    parser.add_argument("targets", nargs="*", help="only these targets")
    args = parser.parse_args()

    ok, why = have_fuzzer_toolchain()
    if not ok:
        print("SKIP: the fuzz targets need clang with libFuzzer (%s); "
              "scripts/deps installs clang and libclang-rt-14-dev" % why)
        return 77
    if not build(args.source, args.build, args.jobs):
        print("FAIL: the fuzz targets did not build")
        return 1

    targets = sorted(os.path.splitext(os.path.basename(p))[0]
                     for p in glob.glob(os.path.join(args.source, "fuzz_*.cpp")))
    if args.targets:
        targets = [t for t in targets if t in args.targets]
    if not targets:
        print("FAIL: no fuzz targets (fuzz_*.cpp) in %s" % args.source)
        return 1
    regressions = os.path.join(args.source, "regressions")
    open_findings = read_open_findings(os.path.join(regressions, "open.txt"))
    findings_dir = os.path.join(args.build, "fuzz-findings")
    os.makedirs(findings_dir, exist_ok=True)
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:abort_on_error=0",
               UBSAN_OPTIONS="print_stacktrace=1")
    env.pop("FUZZ_TRACE", None)
    passed = failed = still_open = 0

    for target in targets:
        program = os.path.join(args.build, target)
        if not os.path.exists(program):
            print("FAIL %s: not built" % target)
            failed += 1
            continue
        known = open_findings.get(target, [])
        known_files = {name: signature for name, signature in known}

        # 1. The kept inputs.
        for path in sorted(glob.glob(os.path.join(regressions, target, "*"))):
            name = os.path.basename(path)
            result = subprocess.run([program, path], capture_output=True, text=True, env=env,
                                    errors="replace", timeout=120)
            if result.returncode == 0:
                if name in known_files:
                    print("FIXED %s/%s: runs clean now; take it off open.txt" % (target, name))
                else:
                    print("ok   %s/%s" % (target, name))
                passed += 1
            elif name in known_files and known_files[name] in result.stdout + result.stderr:
                print("OPEN %s/%s: %s" % (target, name, known_files[name]))
                still_open += 1
            else:
                print("FAIL %s/%s: the kept input fails again\n%s" %
                      (target, name, tail(result.stdout + result.stderr)))
                failed += 1

        # 2. A bounded run from the corpus (copied: the run adds to it).
        work = tempfile.mkdtemp(prefix="clepsyra-fuzz-%s-" % target)
        try:
            corpus = os.path.join(work, "corpus")
            seeds = os.path.join(args.source, "corpus", target)
            if os.path.isdir(seeds):
                shutil.copytree(seeds, corpus)
            else:
                os.makedirs(corpus)
            prefix = os.path.join(findings_dir, target + "-")
            command = [program, "-max_total_time=%d" % args.seconds, "-timeout=10",
                       "-rss_limit_mb=2048", "-max_len=4096", "-print_final_stats=1"]
            if known:
                # A target with an open finding would stop at its first
                # return to it: fork mode goes on past crashes, and each kept
                # input is then judged on its own.
                artifacts = os.path.join(work, "artifacts")
                os.makedirs(artifacts)
                command += ["-fork=1", "-ignore_crashes=1", "-artifact_prefix=" + artifacts + "/"]
            else:
                command += ["-artifact_prefix=" + prefix]
            result = subprocess.run(command + [corpus], capture_output=True, text=True, env=env,
                                    errors="replace", timeout=args.seconds + 120)
            output = result.stdout + result.stderr
            runs = [line for line in output.splitlines()
                    if line.startswith("stat::number_of_executed_units")]
            count = runs[-1].split(":")[-1].strip() if runs else "?"
            if not known:
                if result.returncode == 0:
                    print("ok   %s: %s runs in %d s" % (target, count, args.seconds))
                    passed += 1
                else:
                    print("FAIL %s: a new finding, input kept under %s\n%s" %
                          (target, findings_dir, tail(output)))
                    failed += 1
                continue
            crashes = sorted(glob.glob(os.path.join(artifacts, "*")))
            new = []
            met = set()
            for path in crashes[:200]:
                replay = subprocess.run([program, path], capture_output=True, text=True,
                                        env=env, errors="replace", timeout=120)
                report = replay.stdout + replay.stderr
                if replay.returncode == 0:
                    continue  # a crash that depended on state of the fork's run
                signature = next((s for _, s in known if s in report), None)
                if signature is None:
                    shutil.copy(path, prefix + os.path.basename(path))
                    new.append(tail(report, 25))
                else:
                    met.add(signature)
            if new:
                print("FAIL %s: %d new findings, inputs kept under %s\n%s" %
                      (target, len(new), findings_dir, new[0]))
                failed += 1
            else:
                print("ok   %s: %d s in fork mode, %d crashes all of open findings (%s)" %
                      (target, args.seconds, len(crashes), "; ".join(sorted(met)) or "none met"))
                passed += 1
                still_open += len(met)
        finally:
            shutil.rmtree(work, ignore_errors=True)

    print("fuzz: %d open findings (fuzz/regressions/open.txt)" % still_open)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    # Everything of the run in the temporary directory (the probe, the corpus
    # copies, each fuzzing process's scratch directory, which it keeps to its
    # end and cannot remove when it is killed) goes under one directory,
    # removed at the end.
    run_temp = tempfile.mkdtemp(prefix="clepsyra-fuzz-run-")
    tempfile.tempdir = run_temp
    os.environ["TMPDIR"] = run_temp
    try:
        code = main()
    finally:
        shutil.rmtree(run_temp, ignore_errors=True)
    sys.exit(code)
