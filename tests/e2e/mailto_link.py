"""Prints the support e-mail link the installer should hand to the desktop on this machine."""
import urllib.parse


def cpu_info(key):
    # The last line whose key matches, as the framework reads it.
    with open("/proc/cpuinfo") as f:
        lines = f.read().splitlines()
    for line in reversed(lines):
        name, sep, value = line.partition(":")
        if sep and name.strip().lower() == key.lower():
            return value.strip()
    return ""


def escaped(text):
    # Letters, digits, "_-.~" and the round brackets stay; every other byte is %XX.
    return urllib.parse.quote(text.encode("utf-8"), safe="()")


body = (
    "Product: Veltrin 2 2.2.0\n"
    "Operating System: Linux\n"
    f"Device: {cpu_info('Hardware')}\n"
    f"CPU: {cpu_info('model name')}\n"
    "\n"
    "Your problem, and the steps to recreate it, if possible:\n"
)
print("mailto:support@korvane.com?subject=" + escaped("Veltrin 2 help") + "&body=" + escaped(body))
