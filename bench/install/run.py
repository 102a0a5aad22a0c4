#!/usr/bin/env python3
"""The whole install, as a user meets it, against the manual route.

bench/install/run.sh [UNPACKED_MIB] [PAIRS]   (default 1480 MiB, 3 pairs)

Builds a big package with the package maker's defaults (about two thirds incompressible
data, one third text), serves it from five loopback nginx mirrors (every connection capped at
LUMENIX_BENCH_CAP, default 50m, then uncapped), and runs, alternately, PAIRS times each:
  - the installer (lumenix_bench_setup: the demo installer with this package's manifest) in a
    sandboxed HOME under Xvfb, from the Install press (the countdown's end) to the finished
    page, timing its phases from its log (each new log line stamped as it appears);
  - the manual route: aria2c -x10 -s10 -k1M --checksum=md5=... over the five mirrors, then
    7zz x of the downloaded package (and, as the hash check's reference only, md5sum of it).
It prints one table per setting with the medians: press -> finished, download (from the
engine's first step after the press, the mirror checks, to the hash check), hash check, download + hash check (the installer's, against
aria2c's download with its MD5 check: the like-for-like comparison of getting a verified
package), payload copy, extract, peak RSS, RSS after the unpack, CPU, and the ratios. Everything runs
in a private network namespace (and, as root, a private mount namespace for /opt). Big files
live under a temporary folder in /tmp that is deleted at the end. Not a test.

LUMENIX_BENCH_PACKAGE=FILE serves that package instead of making one (making the 1 GiB
package takes several minutes).

LUMENIX_BENCH_DRAW=1 measures drawing instead: the installer's and the X server's CPU over
10 s on the ready page (countdown) and 10 s on the download page, mirrors capped at
LUMENIX_BENCH_DRAW_CAP per connection (default 500k), PAIRS times; use a package that takes
longer than 15 s to download at that pace (e.g. 150 MiB unpacked).
"""
import glob
import grp
import os
import pwd
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("LUMENIX_BUILD_DIR", os.path.join(ROOT, "build"))
MIRROR_PORTS = [18501, 18502, 18503, 18504, 18505]
BACKUP_PORT = 18506
STATS_PORT = 18510
PACKAGE_NAME = "TarvexLumenixPackage.exe"
PACKAGE_PATH = "/download/lumenix/" + PACKAGE_NAME
TOOLS = {
    "setup": "bench/install/lumenix_bench_setup",
    "maker": "tools/package_maker/package_maker",
    "manifest": "tools/manifest_maker/lumenix_manifest_maker",
    "stand_in": "tools/sample_product/lumenix_stand_in",
    "stats": "tools/stats_endpoint/lumenix_stats_endpoint",
}
CLK = os.sysconf("SC_CLK_TCK")


class Failure(Exception):
    """A step that cannot go on: the run stops with this message, without a traceback."""


def tool(name):
    return os.path.join(BUILD, TOOLS[name])


def log(text):
    print(text, flush=True)


# ---- the package -------------------------------------------------------------------------

def make_package(work, unpacked_mib):
    package = os.path.join(work, "www" + os.path.dirname(PACKAGE_PATH), PACKAGE_NAME)
    os.makedirs(os.path.dirname(package), exist_ok=True)
    reuse = os.environ.get("LUMENIX_BENCH_PACKAGE")
    if reuse:
        log(f"using the package {reuse}")
        shutil.copy(reuse, package)
    else:
        build_package(package, work, unpacked_mib)
    with open(os.path.join(work, "www/flag.php"), "w") as flag:
        flag.write("1\n")
    md5 = subprocess.run(["md5sum", package], capture_output=True, text=True, check=True).stdout.split()[0]
    urls = [f"http://127.0.0.1:{p}{PACKAGE_PATH}" for p in MIRROR_PORTS]
    manifest = os.path.join(work, "manifest.xml")
    subprocess.run([tool("manifest"), "--package", package, "--name", "lumenix/" + PACKAGE_NAME, "--out", manifest]
                   + urls + [f"http://backup.demo@127.0.0.1:{BACKUP_PORT}{PACKAGE_PATH}"],
                   check=True, stdout=subprocess.DEVNULL)
    return package, md5, urls, manifest


def build_package(package, work, unpacked_mib):
    payload = os.path.join(work, "payload")
    shutil.copytree(os.path.join(ROOT, "tools/sample_product/payload"), payload)
    shutil.copy(tool("stand_in"), os.path.join(payload, "Tarvex Lumenix.exe"))
    data = os.path.join(payload, "media")
    os.makedirs(data, exist_ok=True)
    random_mib = unpacked_mib * 2 // 3
    text_mib = unpacked_mib - random_mib
    log(f"making the payload: {random_mib} MiB random, {text_mib} MiB text...")
    for i in range(4):  # a few files, as a product has
        with open(os.path.join(data, f"random-{i}.bin"), "wb") as out:
            left = random_mib * 1048576 // 4
            while left:
                chunk = os.urandom(min(left, 8 << 20))
                out.write(chunk)
                left -= len(chunk)
    with open(os.path.join(data, "text.txt"), "wb") as out:
        subprocess.run(f"seq 1 1000000000 | head -c {text_mib * 1048576}", shell=True, stdout=out, check=True)
    log("making the package with the package maker's defaults...")
    started = time.monotonic()
    subprocess.run([tool("maker"), "--folder", payload, "--uninstaller", tool("stand_in"), "--out", package,
                    "--subfolder", "Tarvex/Lumenix", "--product", "Tarvex Lumenix", "--version", "1.0.0",
                    "--full-name", "Tarvex Lumenix", "--copyright", "Copyright (C) Tarvex", "--64bit"],
                   check=True, stdout=subprocess.DEVNULL)
    log(f"  {os.path.getsize(package) / 1048576:.0f} MiB in {time.monotonic() - started:.0f} s")
    shutil.rmtree(payload)


# ---- servers -----------------------------------------------------------------------------

class Nginx:
    def __init__(self, work, cap):
        self.dir = os.path.join(work, "nginx")
        os.makedirs(self.dir, exist_ok=True)
        conf = os.path.join(self.dir, "nginx.conf")
        rate = f"limit_rate {cap};" if cap else ""
        servers = "".join(f"  server {{ listen 127.0.0.1:{p}; root {work}/www; {rate} }}\n"
                          for p in MIRROR_PORTS + [BACKUP_PORT])
        # Started as root (also the root of the user namespace a user who is not root runs this
        # in), nginx hands its folders to "nobody", a uid such a namespace does not map: it
        # keeps the user it runs as instead.
        user = f"user {pwd.getpwuid(os.geteuid()).pw_name} {grp.getgrgid(os.getegid()).gr_name};\n"
        with open(conf, "w") as out:
            out.write(user + f"daemon off; master_process off; worker_processes 1; pid {self.dir}/nginx.pid;\n"
                      f"error_log {self.dir}/error.log; events {{ worker_connections 1024; }}\n"
                      "http { access_log off; sendfile on; default_type application/octet-stream;\n"
                      f"  client_body_temp_path {self.dir}; proxy_temp_path {self.dir}; fastcgi_temp_path {self.dir};\n"
                      f"  uwsgi_temp_path {self.dir}; scgi_temp_path {self.dir};\n{servers}}}\n")
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        self.process = subprocess.Popen([nginx, "-p", self.dir, "-c", conf, "-e", "error.log"])
        for _ in range(200):
            if subprocess.run(["curl", "-s", "-o", "/dev/null", f"http://127.0.0.1:{BACKUP_PORT}/"]).returncode == 0:
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        self.process.kill()
        self.process.wait()
        raise Failure(f"nginx did not start; its error log {self.dir}/error.log")

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.process.wait()


def start_xvfb():
    n = 150
    while os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
        n += 1
    process = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if os.path.exists(f"/tmp/.X11-unix/X{n}"):
            return process, f":{n}"
        time.sleep(0.1)
    raise Failure("Xvfb did not start")


# ---- one run of the installer ------------------------------------------------------------

def proc_cpu(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK


def proc_mem(pid):
    rss = hwm = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
            elif line.startswith("VmHWM:"):
                hwm = int(line.split()[1])
    return rss, hwm


def first(lines, pattern, after=0.0):
    for t, text in lines:
        if t >= after and re.search(pattern, text):
            return t
    return None


def last_before(lines, pattern, before):
    found = None
    for t, text in lines:
        if t > before:
            break
        if re.search(pattern, text):
            found = t
    return found


def run_installer(work, manifest, display, opt_dir, timeout=900):
    run = os.path.join(work, "run")
    shutil.rmtree(run, ignore_errors=True)
    home = os.path.join(run, "home")
    os.makedirs(home)
    if opt_dir:
        for entry in os.listdir(opt_dir):
            shutil.rmtree(os.path.join(opt_dir, entry), ignore_errors=True)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               XDG_DATA_DIRS=run + "/system-share:/usr/share", DISPLAY=display,
               LUMENIX_BENCH_MANIFEST=manifest, LUMENIX_BENCH_COUNTDOWN_MS="100",
               LUMENIX_DEMO_PAGES=run + "/opened-pages.txt")
    for name in ("SUDO_USER", "SUDO_UID", "SUDO_GID", "LUMENIX_SCREENSHOT_DIR"):
        env.pop(name, None)
    process = subprocess.Popen([tool("setup")], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pid = process.pid
    start = time.monotonic()
    lines, samples = [], []  # (time, text), (time, cpu, rss, hwm)
    log_path, offset, pending = None, 0, b""
    finished_at = None
    while process.poll() is None:
        now = time.monotonic()
        if now - start > timeout:
            break
        if log_path is None:
            found = [p for p in glob.glob(home + "/**/*.log", recursive=True) if "Log" in p]
            log_path = found[0] if found else None
        if log_path:
            with open(log_path, "rb") as f:
                f.seek(offset)
                chunk = f.read()
            offset += len(chunk)
            pending += chunk
            *complete, pending = pending.split(b"\n")
            for line in complete:
                lines.append((now, line.decode("utf-8", "replace")))
        try:
            cpu = proc_cpu(pid)
            rss, hwm = proc_mem(pid)
            samples.append((now, cpu, rss, hwm))
        except (FileNotFoundError, ProcessLookupError, IndexError):
            pass
        if finished_at is None and first(lines, r"Finish\(AfterInstall\)"):
            finished_at = now
        if finished_at is not None and now - finished_at > 1.0:
            break  # RSS after the unpack is sampled a second after the finished page
        time.sleep(0.01)
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()

    press = first(lines, r"SetupDlg::OnBtnInstall, eInstall")
    done = first(lines, r"Finish\(AfterInstall\)")
    hash_end = first(lines, r"Download_CheckFinish : Finish download")
    if press is None or done is None or hash_end is None:
        tail = "\n".join(t for _, t in lines[-15:])
        raise Failure(f"the installer did not finish; last log lines:\n{tail}")
    hash_start = last_before(lines, r"Download_CheckFinish\.$", hash_end)
    # The file route (large payloads) copies the payload into a temporary archive, then
    # extracts it; the buffer route extracts from memory.
    copy_start = first(lines, r"Unpack file use File")
    copy_end = first(lines, r"Begin unpack file") if copy_start else None
    unzip_start = first(lines, r"Begin unpack file")
    unzip_end = first(lines, r"Install File Result", unzip_start) if unzip_start else None

    def at(t):  # the sample nearest to t
        return min(samples, key=lambda s: abs(s[0] - t))
    # The engine's first step after the press (the mirror checks, which fetch from the mirrors
    # too): the dispatch's own start line comes only after the ranges have been started.
    download_start = first(lines, r" : Download_", press) or press
    result = {
        "total": done - press,
        "download": (hash_start or hash_end) - download_start,
        "hash": hash_end - (hash_start or hash_end),
        # What aria2c's download with its MD5 check compares with.
        "fetch_verified": hash_end - download_start,
        "copy": (copy_end - copy_start) if copy_start and copy_end else float("nan"),
        "extract": (unzip_end - unzip_start) if unzip_start and unzip_end else float("nan"),
        "peak": max(s[3] for s in samples) / 1024,
        "after": samples[-1][2] / 1024,
        "cpu": at(done)[1] - at(press)[1],
    }
    shutil.rmtree(run, ignore_errors=True)
    return result


# ---- drawing's CPU -------------------------------------------------------------------------

def cpu_over(pids, seconds):
    """CPU seconds each process spends over the next `seconds`, as a share of one core."""
    before = [proc_cpu(p) for p in pids]
    time.sleep(seconds)
    return [(proc_cpu(p) - b) / seconds for p, b in zip(pids, before)]


def measure_drawing(work, manifest, display, opt_dir, xvfb_pid, seconds=10):
    """The installer's and the X server's CPU on the ready page (the countdown, idle) and
    while downloading from throttled mirrors (the download page at 100 refreshes a second)."""
    run = os.path.join(work, "run")
    shutil.rmtree(run, ignore_errors=True)
    home = os.path.join(run, "home")
    os.makedirs(home)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               XDG_DATA_DIRS=run + "/system-share:/usr/share", DISPLAY=display, LUMENIX_BENCH_MANIFEST=manifest,
               LUMENIX_DEMO_PAGES=run + "/opened-pages.txt")
    process = subprocess.Popen([tool("setup")], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(4)
        idle = cpu_over([process.pid, xvfb_pid], seconds)
        # The countdown presses Install after 30 s; the download runs at the mirrors' pace.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            found = [p for p in glob.glob(home + "/**/*.log", recursive=True) if "Log" in p]
            if found and "SetupDlg::OnBtnInstall, eInstall" in open(found[0], errors="replace").read():
                break
            time.sleep(0.2)
        time.sleep(3)
        working = cpu_over([process.pid, xvfb_pid], seconds)
    finally:
        process.kill()
        process.wait()
        shutil.rmtree(run, ignore_errors=True)
    log(f"  idle (countdown): installer {idle[0] * 100:.1f} % of a core, X server {idle[1] * 100:.1f} %")
    log(f"  downloading:      installer {working[0] * 100:.1f} % of a core, X server {working[1] * 100:.1f} %")
    return idle, working


# ---- one run of the manual route ---------------------------------------------------------

def timed(command, cwd):
    out = subprocess.run(["/usr/bin/time", "-f", "TIME %e %U %S %M"] + command, cwd=cwd,
                         capture_output=True, text=True)
    if out.returncode != 0:
        raise Failure(f"{command[0]} failed: {out.stderr[-500:]}")
    wall, user, system, peak = out.stderr.strip().splitlines()[-1].split()[1:]
    return float(wall), float(user) + float(system), int(peak) / 1024


def run_manual(work, md5, urls):
    folder = os.path.join(work, "manual")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    d_wall, d_cpu, d_peak = timed(["aria2c", "-q", "-x10", "-s10", "-k1M", f"--checksum=md5={md5}",
                                   "--file-allocation=none", "--allow-overwrite=true", "--auto-file-renaming=false",
                                   "-d", folder, "-o", PACKAGE_NAME] + urls, folder)
    x_wall, x_cpu, x_peak = timed(["7zz", "x", "-y", "-bd", "-o" + os.path.join(folder, "out"), PACKAGE_NAME], folder)
    # aria2c checks the MD5 inside its download time; md5sum of the same file stands in the
    # hash-check column as the reference (not counted in the total).
    h_wall, _, _ = timed(["md5sum", PACKAGE_NAME], folder)
    shutil.rmtree(folder, ignore_errors=True)
    return {"total": d_wall + x_wall, "download": d_wall, "hash": h_wall, "fetch_verified": d_wall, "copy": float("nan"),
            "extract": x_wall, "peak": max(d_peak, x_peak), "after": float("nan"), "cpu": d_cpu + x_cpu}


# ---- report ------------------------------------------------------------------------------

COLUMNS = [("total", "press->finished s", 1), ("download", "download s", 1), ("hash", "hash check s", 1),
           ("fetch_verified", "download + hash check s", 1), ("copy", "copy s", 1), ("extract", "extract s", 1), ("peak", "peak RSS MiB", 0),
           ("after", "RSS after unpack MiB", 0), ("cpu", "CPU s", 1)]


def median(runs, key):
    values = [r[key] for r in runs if r[key] == r[key]]
    return statistics.median(values) if values else float("nan")


def fmt(value, digits):
    return "-" if value != value else f"{value:.{2 if digits else 0}f}"


def report(title, installer, manual):
    log(f"\n== {title} (medians of {len(installer)} pairs)")
    log("| route | " + " | ".join(name for _, name, _ in COLUMNS) + " |")
    log("|---" * (len(COLUMNS) + 1) + "|")
    rows = [("installer", installer), ("aria2c + 7zz", manual)]
    for name, runs in rows:
        log(f"| {name} | " + " | ".join(fmt(median(runs, k), d) for k, _, d in COLUMNS) + " |")
    ratios = []
    for k, _, d in COLUMNS:
        a, b = median(installer, k), median(manual, k)
        ratios.append("-" if a != a or b != b or b == 0 else f"{a / b:.2f}")
    log("| installer / manual | " + " | ".join(ratios) + " |")
    log("  download + hash check: the installer's download and its whole-file MD5 check, against aria2c's")
    log("  download with its MD5 check (--checksum); the manual route's download column is that same aria2c")
    log("  run, and its hash check column is md5sum of the file (a reference, not in its total)")
    for i, run in enumerate(installer):
        log(f"  installer run {i + 1}: " + ", ".join(f"{k} {fmt(run[k], d)}" for k, _, d in COLUMNS))
    for i, run in enumerate(manual):
        log(f"  manual run {i + 1}: " + ", ".join(f"{k} {fmt(run[k], d)}" for k, _, d in COLUMNS))


def inner(work, unpacked_mib, pairs):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    opt_dir = None
    if os.geteuid() == 0:  # the installer's program folder is /opt: a private one
        opt_dir = os.path.join(work, "opt")
        os.makedirs(opt_dir, exist_ok=True)
        subprocess.run(["mount", "--make-rprivate", "/"], check=True)
        subprocess.run(["mount", "--bind", opt_dir, "/opt"], check=True)
    # The mirrors must start before minutes go into making the package.
    os.makedirs(os.path.join(work, "www"))
    Nginx(work, "").stop()
    log("the mirrors start")
    package, md5, urls, manifest = make_package(work, unpacked_mib)
    stats = subprocess.Popen([tool("stats"), "--https", "--port", str(STATS_PORT)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    xvfb, display = start_xvfb()
    try:
        if os.environ.get("LUMENIX_BENCH_DRAW"):
            # Drawing only: mirrors slow enough that the download page stays up.
            nginx = Nginx(work, os.environ.get("LUMENIX_BENCH_DRAW_CAP", "500k"))
            try:
                for _ in range(pairs):
                    measure_drawing(work, manifest, display, opt_dir, xvfb.pid)
            finally:
                nginx.stop()
            return
        cap = os.environ.get("LUMENIX_BENCH_CAP", "50m")
        for title, cap in ((f"capped: every connection at {cap} (nginx limit_rate)", cap), ("uncapped", "")):
            nginx = Nginx(work, cap)
            installer, manual = [], []
            try:
                for pair in range(pairs):
                    installer.append(run_installer(work, manifest, display, opt_dir))
                    log(f"  [{title}] pair {pair + 1}: installer {installer[-1]['total']:.2f} s")
                    manual.append(run_manual(work, md5, urls))
                    log(f"  [{title}] pair {pair + 1}: manual {manual[-1]['total']:.2f} s")
            finally:
                nginx.stop()
            report(title, installer, manual)
    finally:
        xvfb.terminate()
        stats.terminate()
        xvfb.wait()
        stats.wait()


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--inner":
        try:
            inner(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        except Failure as failure:
            sys.exit(f"bench/install/run.sh: {failure}")
        return
    args = sys.argv[1:]
    if len(args) > 2 or not all(a.isdigit() and int(a) > 0 for a in args):
        sys.exit("usage: bench/install/run.sh [UNPACKED_MIB (default 1480)] [PAIRS (default 3)]")
    unpacked_mib = int(args[0]) if args else 1480
    pairs = int(args[1]) if len(args) > 1 else 3
    for name in ("nginx", "aria2c", "7zz", "Xvfb", "curl", "unshare"):
        if not shutil.which(name) and not (name == "nginx" and os.path.exists("/usr/sbin/nginx")):
            sys.exit(f"missing: {name} (run scripts/setup.sh)")
    # Private network and mount namespaces: as root directly, as another user inside a user
    # namespace of its own (mapped to root there). Checked before anything is built or made.
    flags = ["-n", "-m"] if os.geteuid() == 0 else ["-r", "-n", "-m"]
    trial = subprocess.run(["unshare"] + flags + ["true"], capture_output=True, text=True)
    if trial.returncode != 0:
        sys.exit("bench/install/run.sh: needs root, or user namespaces for a user who is not root "
                 f"(unshare {' '.join(flags)} failed: {trial.stderr.strip()})")
    missing = [t for t in TOOLS if not os.path.exists(tool(t))]
    if missing:
        targets = "lumenix_bench_setup package_maker lumenix_manifest_maker lumenix_stand_in lumenix_stats_endpoint"
        subprocess.run(["bash", os.path.join(ROOT, "scripts/build.sh")], check=True,
                       env=dict(os.environ, LUMENIX_BUILD_DIR=BUILD, LUMENIX_BUILD_TARGETS=targets))
    work = tempfile.mkdtemp(prefix="lumenix-installbench-", dir="/tmp")
    log(f"work folder {work}; free space: {shutil.disk_usage(work).free / 2**30:.0f} GiB")
    try:
        inner_run = subprocess.run(["unshare"] + flags + [sys.executable, os.path.abspath(__file__), "--inner", work,
                                                          str(unpacked_mib), str(pairs)])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(inner_run.returncode)


if __name__ == "__main__":
    main()
