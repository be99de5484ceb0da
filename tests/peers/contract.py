"""The launcher's contract as the tests see it, written out literally once: the fixed client options,
the proxy variables the client never inherits, the notice title and texts, the buttons, the silent exit
codes. The tests compare the product against these values, never against the product's own output."""

TITLE = "远程电脑"
WINDOW_TITLE_PREFIX = TITLE + " - "
OK_BUTTON = "确定"
# The launcher's icon is drawn at these sizes (packaging/icons/hicolor); each notice window carries them all.
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]

# The six proxy variables removed from the client's environment.
PROXIES = ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY")

# The fixed client options after the window size, in their order.
FIXED_OPTIONS = ("/smart-sizing", "/network:lan", "/gfx:AVC420", "/sound", "/clipboard", "+multitransport",
                 "/sec:nla", "/cert:ignore", "+auto-reconnect", "/auto-reconnect-max-retries:15", "/log-level:WARN")
# The window size the launcher gives on a 1280-wide (or wider, 16:10) screen.
DEFAULT_SIZE = "/size:1280x800"
# The folder shared with the remote computer: its name there, and the folder under Downloads.
DRIVE_NAME = "本机传文件"
TRANSFER_FOLDER = "远程电脑传文件"
# The option that tells FreeRDP 2 to read the password from its standard input.
FROM_STDIN = "/from-stdin:force"

# Exit codes the session end report ends on silently.
SILENT_CODES = frozenset({0, 2, 11, 145})

RETRY = "回网站「我的电脑」重新点「连接」"
ADVICE = "连接时请先关掉代理、VPN 或加速器软件，我们的线路国内直连就通，开着反而更慢。"

# Notices of the link and redeem roads.
LINK_INVALID = "连接链接不正确，请回网站重新点「连接」。"
UNREACHABLE = "连不上服务器，请检查网络后回网站重新点「连接」。"
BAD_CONTENT = "服务器返回的内容不正确，请联系客服。"
CONNECTION_FAILED = "连接失败，请回网站重新点「连接」。"
START_FAILURE = "无法启动远程桌面组件。"
PLAIN_START = "请在网站「我的电脑」里点「连接」。"

# The tunnel warning and its two buttons, in their order.
TUNNEL_WARNING = "检测到这台电脑开着代理、VPN 或加速器，连接会绕路，画面更卡。\n\n" + ADVICE
CONNECT_ANYWAY = "仍然连接"
NOT_NOW = "先不连"

# Notices of the session end report.
CONNECTION_BROKE = ("和远程电脑的连接断了（可能是网络不稳，或远程电脑在重启）。\n\n请" + RETRY
                    + "；一直连不上请联系客服。\n\n" + ADVICE)
NOT_REACHABLE = ("连不上远程电脑。\n\n可能是远程电脑正在开机或重启，或者这边网络不通。请等一两分钟，再" + RETRY
                 + "；一直连不上请联系客服。\n\n" + ADVICE)
# The title of the window the adapter shows while its client reconnects.
RECONNECTING_SIGN_TITLE = "网络断了，正在重新连接…"
# The connection was lost while the machine slept: no network advice.
MACHINE_SLEPT = "这台电脑刚才睡眠了，和远程电脑的连接已经断开。\n\n请" + RETRY + "。"
WRONG_PASSWORD = ("登录远程电脑失败（密码不对）。\n\n如果刚重置过密码或重装过系统，等一两分钟再" + RETRY
                  + "；还不行请联系客服。")
ACCOUNT_LOCKED = "登录失败次数太多，账号被暂时锁住了。\n\n请 30 分钟后再试，或联系客服。"
# The client refused the certificate at the computer's address: not a network problem, so no proxy advice.
IDENTITY_UNCONFIRMED = "无法确认这台远程电脑的身份，为了安全没有连接。\n\n请" + RETRY + "；一直这样请联系客服。"
# The adapter's code for it, above the clients' statuses and the signal codes.
CERTIFICATE_REFUSED_CODE = 495


def unexpected_end(code):
    """The notice of an exit code the report has no text of its own for."""
    return f"连接意外断开（代码 {code}）。\n\n请" + RETRY + "；反复出现请联系客服，并告诉客服这个代码。"


def certificate_pin(fingerprints):
    """The certificate option that accepts only these fingerprints (lower case, colons between pairs)."""
    return "/cert:deny" + "".join(",fingerprint:sha256:" + fingerprint for fingerprint in fingerprints)


def hand_off(arguments):
    """The hand-off text of a list of arguments: each ends with a line feed."""
    return "".join(argument + "\n" for argument in arguments).encode("utf-8")
