"""The 「我的电脑」 page: one row per computer, each with a freshly minted 「连接」 link."""

from html import escape


def render_page(computers, links, lifetime_seconds):
    """The page's HTML; links[i] is the connection link of computers[i]. Every value is escaped."""
    rows = "\n".join(_row(computer, link) for computer, link in zip(computers, links))
    lifetime = _lifetime_text(lifetime_seconds)
    return f"""<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>我的电脑</title>
<style>
  body {{ font-family: "Noto Sans CJK SC", "Noto Sans", sans-serif; margin: 2rem auto; max-width: 44rem;
         color: #1f2328; padding: 0 1rem; }}
  h1 {{ font-size: 1.6rem; }}
  table {{ border-collapse: collapse; width: 100%; }}
  th, td {{ text-align: left; padding: .6rem .5rem; border-bottom: 1px solid #d0d7de; }}
  a.connect {{ display: inline-block; padding: .3rem 1rem; border-radius: .3rem; background: #1f6feb;
              color: #fff; text-decoration: none; }}
  p.note {{ color: #57606a; font-size: .9rem; }}
</style>
</head>
<body>
<h1>我的电脑</h1>
<table>
<thead><tr><th>名称</th><th>地址</th><th></th></tr></thead>
<tbody>
{rows}
</tbody>
</table>
<p class="note">「连接」链接{lifetime}内有效，只能用一次；过期后请刷新本页。</p>
</body>
</html>
"""


def _row(computer, link):
    name = escape(computer.name, quote=True)
    address = escape(f"{computer.host}:{computer.port}", quote=True)
    href = escape(link, quote=True)
    return f'<tr><td>{name}</td><td>{address}</td><td><a class="connect" href="{href}">连接</a></td></tr>'


def _lifetime_text(seconds):
    if seconds == int(seconds):
        return f" {int(seconds)} 秒"
    return f" {seconds:g} 秒"
