<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AtomicFile</name>
    <message>
        <source>磁盘空间不足</source>
        <translation>Not enough disk space</translation>
    </message>
    <message>
        <source>磁盘配额已用完</source>
        <translation>The disk quota is used up</translation>
    </message>
    <message>
        <source>没有写入该位置的权限</source>
        <translation>No permission to write there</translation>
    </message>
    <message>
        <source>该位置是只读的</source>
        <translation>The place is read-only</translation>
    </message>
    <message>
        <source>磁盘读写出错</source>
        <translation>The disk reported a read or write error</translation>
    </message>
    <message>
        <source>文件夹不存在</source>
        <translation>The folder does not exist</translation>
    </message>
    <message>
        <source>路径中有一部分不是文件夹</source>
        <translation>Part of the path is not a folder</translation>
    </message>
    <message>
        <source>该位置是一个文件夹</source>
        <translation>There is a folder at that place</translation>
    </message>
    <message>
        <source>文件超过了系统允许的大小</source>
        <translation>The file is larger than the system allows</translation>
    </message>
    <message>
        <source>路径太长</source>
        <translation>The path is too long</translation>
    </message>
    <message>
        <source>路径中的链接太多或形成了循环</source>
        <translation>The path has too many links, or links in a loop</translation>
    </message>
    <message>
        <source>打开的文件太多</source>
        <translation>Too many files are open</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>Not enough memory</translation>
    </message>
    <message>
        <source>该位置正被占用</source>
        <translation>The place is in use</translation>
    </message>
    <message>
        <source>系统错误（%1）</source>
        <translation>System error (%1)</translation>
    </message>
</context>
<context>
    <name>BaseNet</name>
    <message>
        <source>服务已经升级，请升级到更高版本！</source>
        <comment>server_update</comment>
        <translation>The service has been upgraded. Please update to a newer version!</translation>
    </message>
    <message>
        <source>net result empty !</source>
        <translation>net result empty !</translation>
    </message>
    <message>
        <source>the answer could not be decrypted</source>
        <translation>the answer could not be decrypted</translation>
    </message>
    <message>
        <source>云加密服务没有应答</source>
        <translation>The cloud service did not answer</translation>
    </message>
    <message>
        <source>请求已取消</source>
        <translation>The request was cancelled</translation>
    </message>
    <message>
        <source>云加密服务的地址不是 https 地址</source>
        <translation>The cloud service address is not an https address</translation>
    </message>
    <message>
        <source>云加密服务的证书属于另一个主机</source>
        <translation>The cloud service&apos;s certificate names another host</translation>
    </message>
    <message>
        <source>云加密服务的证书已过期或尚未生效</source>
        <translation>The cloud service&apos;s certificate has expired or is not yet valid</translation>
    </message>
    <message>
        <source>云加密服务的证书不受信任</source>
        <translation>The cloud service&apos;s certificate is not trusted</translation>
    </message>
</context>
<context>
    <name>ClassifyWidget</name>
    <message>
        <source>编辑分类</source>
        <translation>Edit classifications</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>确定要删除分类“%1”吗?</source>
        <translation>Delete the classification “%1”?</translation>
    </message>
    <message>
        <source>其中的 %1 项将从播放列表中移除（磁盘上的文件不受影响）。</source>
        <translation>Its %1 item(s) will be removed from the playlist (files on disk are not affected).</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>找不到文件或文件夹: %1</source>
        <translation>File or folder not found: %1</translation>
    </message>
    <message>
        <source>不支持的文件类型: %1</source>
        <translation>Unsupported file type: %1</translation>
    </message>
    <message>
        <source>用法: %1 [选项] [文件|文件夹]...
把文件加入当前显示的分类并播放第一个文件；文件夹按导入文件夹的方式导入。
已有播放器在运行时，路径交给它打开。

选项:
  -h, --help     显示本帮助并退出
  -v, --version  显示版本并退出
  --lang en|zh   界面语言：en 英文，zh 中文（默认）
</source>
        <translation>Usage: %1 [options] [FILE|FOLDER]...
Adds the files to the classification shown and plays the first one; folders are imported as the folder import does.
When a player is already running, it opens the paths.

Options:
  -h, --help     show this help and exit
  -v, --version  show the version and exit
  --lang en|zh   interface language: en English, zh Chinese (default)
</translation>
    </message>
</context>
<context>
    <name>ConfirmBox</name>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>ControlWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>00:00:00/00:00:00</source>
        <translation>00:00:00/00:00:00</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>上一首</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>下一首</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>音量</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>倍数</source>
        <translation>Speed</translation>
    </message>
    <message>
        <source>1.0x</source>
        <translation>1.0x</translation>
    </message>
    <message>
        <source>全屏</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>顺序播放</source>
        <translation>Play in order</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>单曲循环</source>
        <translation>Repeat one</translation>
    </message>
    <message>
        <source>随机播放</source>
        <translation>Shuffle</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>快捷键</source>
        <translation>Keyboard shortcuts</translation>
    </message>
    <message>
        <source>硬件解码</source>
        <translation>Hardware decoding</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Off</translation>
    </message>
</context>
<context>
    <name>CreateClassifyWidget</name>
    <message>
        <source>新建分类</source>
        <translation>New classification</translation>
    </message>
    <message>
        <source>分类名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>请输入分类名称</source>
        <translation>Enter a classification name</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>DesktopIntegration</name>
    <message>
        <source>正在播放视频</source>
        <translation>Playing a video</translation>
    </message>
</context>
<context>
    <name>DisplayWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>default png</source>
        <translation>default png</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
    <message>
        <source>播放列表</source>
        <translation>Playlist</translation>
    </message>
    <message>
        <source>无法加载此字幕文件</source>
        <translation>This subtitle file cannot be loaded</translation>
    </message>
    <message>
        <source>从 %1 继续播放</source>
        <translation>Resume from %1</translation>
    </message>
    <message>
        <source>单声道</source>
        <translation>mono</translation>
    </message>
    <message>
        <source>立体声</source>
        <translation>stereo</translation>
    </message>
    <message>
        <source>%1 声道</source>
        <translation>%1 channels</translation>
    </message>
    <message>
        <source>外部</source>
        <translation>external</translation>
    </message>
    <message>
        <source>字幕</source>
        <translation>Subtitles</translation>
    </message>
    <message>
        <source>音轨</source>
        <translation>Audio track</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>加载字幕文件…</source>
        <translation>Load subtitle file…</translation>
    </message>
    <message>
        <source>加载字幕文件</source>
        <translation>Load subtitle file</translation>
    </message>
    <message>
        <source>字幕文件 (*.srt *.ass *.ssa *.vtt *.sub)</source>
        <translation>Subtitle files (*.srt *.ass *.ssa *.vtt *.sub)</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>字幕需要在播放视频时加载，请先播放视频。</source>
        <translation>A subtitle file needs a video playing: play a video first.</translation>
    </message>
    <message>
        <source>同步</source>
        <translation>Sync</translation>
    </message>
    <message>
        <source>音频延迟：%1 秒</source>
        <translation>Audio delay: %1 s</translation>
    </message>
    <message>
        <source>音频延后 0.1 秒</source>
        <translation>Audio 0.1 s later</translation>
    </message>
    <message>
        <source>音频提前 0.1 秒</source>
        <translation>Audio 0.1 s earlier</translation>
    </message>
    <message>
        <source>重置音频延迟</source>
        <translation>Reset audio delay</translation>
    </message>
    <message>
        <source>字幕延迟：%1 秒</source>
        <translation>Subtitle delay: %1 s</translation>
    </message>
    <message>
        <source>字幕延后 0.1 秒</source>
        <translation>Subtitles 0.1 s later</translation>
    </message>
    <message>
        <source>字幕提前 0.1 秒</source>
        <translation>Subtitles 0.1 s earlier</translation>
    </message>
    <message>
        <source>重置字幕延迟</source>
        <translation>Reset subtitle delay</translation>
    </message>
    <message>
        <source>字幕大小</source>
        <translation>Subtitle size</translation>
    </message>
    <message>
        <source>小</source>
        <translation>Small</translation>
    </message>
    <message>
        <source>标准</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>较大</source>
        <translation>Larger</translation>
    </message>
    <message>
        <source>大</source>
        <translation>Large</translation>
    </message>
    <message>
        <source>特大</source>
        <translation>Extra large</translation>
    </message>
    <message>
        <source>截图</source>
        <translation>Screenshot</translation>
    </message>
    <message>
        <source>章节</source>
        <translation>Chapters</translation>
    </message>
    <message>
        <source>章节 %1</source>
        <translation>Chapter %1</translation>
    </message>
    <message>
        <source>上一章节</source>
        <translation>Previous chapter</translation>
    </message>
    <message>
        <source>下一章节</source>
        <translation>Next chapter</translation>
    </message>
    <message>
        <source>A-B 循环：设置 A 点</source>
        <translation>A-B loop: set A</translation>
    </message>
    <message>
        <source>A-B 循环：设置 B 点</source>
        <translation>A-B loop: set B</translation>
    </message>
    <message>
        <source>清除 A-B 循环</source>
        <translation>Clear A-B loop</translation>
    </message>
    <message>
        <source>下一帧</source>
        <translation>Next frame</translation>
    </message>
    <message>
        <source>上一帧</source>
        <translation>Previous frame</translation>
    </message>
    <message>
        <source>画面</source>
        <translation>Picture</translation>
    </message>
    <message>
        <source>比例</source>
        <translation>Aspect ratio</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>旋转</source>
        <translation>Rotation</translation>
    </message>
    <message>
        <source>不旋转</source>
        <translation>No rotation</translation>
    </message>
    <message>
        <source>%1°</source>
        <translation>%1°</translation>
    </message>
    <message>
        <source>缩放</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>适应窗口</source>
        <translation>Fit to window</translation>
    </message>
    <message>
        <source>原始大小 (1:1)</source>
        <translation>Original size (1:1)</translation>
    </message>
</context>
<context>
    <name>EncNet</name>
    <message>
        <source>the service&apos;s answer cannot be used</source>
        <translation>the service&apos;s answer cannot be used</translation>
    </message>
    <message>
        <source>云加密服务的地址不是 https 地址，已停用（请在设置中改为 https 地址）</source>
        <translation>The cloud service address is not an https address and is not used (set an https address in the settings)</translation>
    </message>
    <message>
        <source>此链接不属于所设置的云加密服务（%1），未发送</source>
        <translation>This link belongs to another host than the configured cloud service (%1); nothing was sent</translation>
    </message>
    <message>
        <source>无主机</source>
        <translation>no host</translation>
    </message>
    <message>
        <source>云加密链接无效：其中没有可用的密钥</source>
        <translation>The cloud link is not valid: it holds no usable key</translation>
    </message>
</context>
<context>
    <name>HistoryWidget</name>
    <message>
        <source>播放记录</source>
        <translation>History</translation>
    </message>
    <message>
        <source>   清空</source>
        <translation>   Clear</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>确定要清空全部播放记录吗?</source>
        <translation>Clear the whole play history?</translation>
    </message>
</context>
<context>
    <name>LibrarySaver</name>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>播放列表保存失败：%1
下次修改或退出时将再次尝试保存。</source>
        <translation>The playlist could not be saved: %1
It will be saved again at the next change or on exit.</translation>
    </message>
</context>
<context>
    <name>LinkWidget</name>
    <message>
        <source>导入云加密链接</source>
        <translation>Import cloud link</translation>
    </message>
    <message>
        <source>链接名称</source>
        <translation>Link name</translation>
    </message>
    <message>
        <source>链接名称，可不填</source>
        <translation>Link name (optional)</translation>
    </message>
    <message>
        <source>输入链接</source>
        <translation>Link</translation>
    </message>
    <message>
        <source>输入云加密链接</source>
        <translation>Enter a cloud link</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source> 云加密文件</source>
        <translation> cloud files</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>请输入云加密链接</source>
        <translation>Please enter a cloud link</translation>
    </message>
    <message>
        <source>请输入云加密有效的链接</source>
        <translation>Please enter a valid cloud link</translation>
    </message>
</context>
<context>
    <name>ListClassifyItem</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
<context>
    <name>ListHistoryItem</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>MainWindow</source>
        <translation>MainWindow</translation>
    </message>
    <message>
        <source>Quillzarar</source>
        <translation>Quillzarar</translation>
    </message>
</context>
<context>
    <name>MediaPlayer</name>
    <message>
        <source>the player could not be started</source>
        <translation>the player could not be started</translation>
    </message>
    <message>
        <source>not a local file or stream address</source>
        <translation>not a local file or stream address</translation>
    </message>
    <message>
        <source>no file at this path</source>
        <translation>no file at this path</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>the stream key is not valid</source>
        <translation>the stream key is not valid</translation>
    </message>
    <message>
        <source>the player did not take the file</source>
        <translation>the player did not take the file</translation>
    </message>
    <message>
        <source>nothing to play in this file</source>
        <translation>nothing to play in this file</translation>
    </message>
    <message>
        <source>playlists are not played</source>
        <translation>playlists are not played</translation>
    </message>
    <message>
        <source>the player shut down</source>
        <translation>the player shut down</translation>
    </message>
    <message>
        <source>the stream broke off</source>
        <translation>the stream broke off</translation>
    </message>
</context>
<context>
    <name>MessageBoxSink</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>PlayFailure</name>
    <message>
        <source>与云加密服务的连接中断了</source>
        <translation>The connection to the cloud service broke off</translation>
    </message>
    <message>
        <source>云加密服务停止发送数据，或发送得太慢</source>
        <translation>The cloud service stopped sending, or sent too slowly</translation>
    </message>
    <message>
        <source>无法连接云加密服务</source>
        <translation>The cloud service cannot be reached</translation>
    </message>
    <message>
        <source>云加密服务拒绝提供此文件（HTTP %1）</source>
        <translation>The cloud service refused the file (HTTP %1)</translation>
    </message>
    <message>
        <source>云加密服务发来的不是所要的数据</source>
        <translation>The cloud service sent something other than the file</translation>
    </message>
    <message>
        <source>文件的内容无法播放，可能是文件类型不受支持或文件已损坏</source>
        <translation>Its content cannot be played; the file type may not be supported, or the file may be damaged</translation>
    </message>
    <message>
        <source>此文件无法播放。这可能是因为文件类型不受支持、文件扩展名不正确或文件已损坏</source>
        <translation>This file cannot be played. Its type may not be supported, its extension may be wrong, or the file may be damaged</translation>
    </message>
    <message>
        <source>此件无法播放，可能是文件被重命名、删除或改变了存储路径</source>
        <translation>This file cannot be played. It may have been renamed, deleted or moved</translation>
    </message>
    <message>
        <source>云加密文件无法播放：%1</source>
        <translation>The cloud file cannot be played. %1</translation>
    </message>
    <message>
        <source>云加密文件“%1”无法播放：%2</source>
        <translation>The cloud file “%1” cannot be played. %2</translation>
    </message>
    <message>
        <source>无法播放此网络流：地址无法访问，或其内容无法播放</source>
        <translation>This network stream cannot be played: the address cannot be reached, or what it sends cannot be played</translation>
    </message>
</context>
<context>
    <name>PlayListTreeManager</name>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>无法找到该视频</source>
        <translation>The video cannot be found</translation>
    </message>
</context>
<context>
    <name>PlayListWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>编辑分类</source>
        <translation>Edit classifications</translation>
    </message>
    <message>
        <source>排序</source>
        <translation>Sort</translation>
    </message>
    <message>
        <source>模式切换</source>
        <translation>Switch view</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>历史记录</source>
        <translation>History</translation>
    </message>
    <message>
        <source>默认分类</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>当前云链接已添加，请勿重复添加</source>
        <translation>This cloud link has already been added</translation>
    </message>
    <message>
        <source>新建分类</source>
        <translation>New classification</translation>
    </message>
    <message>
        <source>添加文件</source>
        <translation>Add files</translation>
    </message>
    <message>
        <source>导入文件夹</source>
        <translation>Import folder</translation>
    </message>
    <message>
        <source>导入云加密链接</source>
        <translation>Import cloud link</translation>
    </message>
    <message>
        <source>导入文件</source>
        <translation>Import files</translation>
    </message>
    <message>
        <source>导入目录</source>
        <translation>Import folder</translation>
    </message>
    <message>
        <source>搜索</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>搜索当前分类</source>
        <translation>Search this classification</translation>
    </message>
    <message numerus="yes">
        <source>找到 %n 个文件</source>
        <translation>
            <numerusform>%n file found</numerusform>
            <numerusform>%n files found</numerusform>
        </translation>
    </message>
    <message>
        <source>媒体库正在加载，请稍后再试。</source>
        <translation>The library is still loading. Please try again in a moment.</translation>
    </message>
    <message>
        <source>媒体库的更改记录有一处损坏：损坏处之前的更改已恢复，其后的部分已另存为：
%1</source>
        <translation>The record of library changes is damaged in one place. The changes before it were restored; the part after it was saved as:
%1</translation>
    </message>
    <message>
        <source>媒体库的更改记录无法读取（可能来自更新版本的播放器），本次未读取，也不会改动它。</source>
        <translation>The record of library changes cannot be read (it may come from a newer version of the player). It was not read and will be left as it is.</translation>
    </message>
    <message>
        <source>媒体文件 (%1)</source>
        <translation>Media files (%1)</translation>
    </message>
    <message>
        <source>所有文件 (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>播放列表 (%1)</source>
        <translation>Playlists (%1)</translation>
    </message>
    <message>
        <source>打开网址</source>
        <translation>Open address</translation>
    </message>
    <message>
        <source>输入以 http:// 或 https:// 开头的网址：</source>
        <translation>An address starting with http:// or https://:</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>请输入以 http:// 或 https:// 开头的有效网址</source>
        <translation>Please enter a valid address starting with http:// or https://</translation>
    </message>
    <message>
        <source>导出为播放列表</source>
        <translation>Export as playlist</translation>
    </message>
    <message>
        <source>播放列表无法保存：%1
%2</source>
        <translation>The playlist could not be saved: %1
%2</translation>
    </message>
    <message>
        <source>已导出 %1 个文件到 %2</source>
        <translation>%1 file(s) exported to %2</translation>
    </message>
    <message>
        <source>%1 个云加密文件未导出</source>
        <translation>%1 cloud file(s) not exported</translation>
    </message>
</context>
<context>
    <name>PlaylistSortWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>时间排序</source>
        <translation>By time</translation>
    </message>
    <message>
        <source>名称排序</source>
        <translation>By name</translation>
    </message>
    <message>
        <source>类型排序</source>
        <translation>By type</translation>
    </message>
</context>
<context>
    <name>ProjectXml</name>
    <message>
        <source>无法备份未能完整读取的媒体库文件：%1</source>
        <translation>The library file that could not be read completely could not be backed up: %1</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>媒体库文件未能完整读取，原文件已另存为：
%1</source>
        <translation>The library file could not be read completely; the original was saved as:
%1</translation>
    </message>
    <message>
        <source>媒体库文件的位置不是普通文件：%1</source>
        <translation>The library file&apos;s location is not a regular file: %1</translation>
    </message>
</context>
<context>
    <name>QMPApp</name>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>目录</source>
        <translation>folder</translation>
    </message>
    <message>
        <source>%1 个文件的路径含有无法保存的字符，未添加</source>
        <translation>%1 file(s) not added: their paths hold characters that cannot be saved</translation>
    </message>
    <message>
        <source>云加密链接</source>
        <translation>cloud link</translation>
    </message>
    <message>
        <source>/n,/select, %1</source>
        <translation>/n,/select, %1</translation>
    </message>
    <message>
        <source>以下路径无法打开：
%1</source>
        <translation>These paths cannot be opened:
%1</translation>
    </message>
    <message>
        <source>云加密服务未返回可播放的地址</source>
        <translation>The cloud service returned no playable address</translation>
    </message>
    <message>
        <source>云加密链接无法刷新</source>
        <translation>The cloud link cannot be refreshed</translation>
    </message>
    <message>
        <source>%1 个文件的信息无法读取，已跳过</source>
        <translation>%1 file entries could not be read and were skipped</translation>
    </message>
    <message>
        <source>云加密服务的应答无法读取</source>
        <translation>The cloud service&apos;s answer cannot be read</translation>
    </message>
    <message>
        <source>云加密服务的应答无法使用</source>
        <translation>The cloud service&apos;s answer cannot be used</translation>
    </message>
    <message>
        <source>无法连接云加密服务</source>
        <translation>Cannot connect to the cloud service</translation>
    </message>
    <message>
        <source>云加密链接无法导入</source>
        <translation>The cloud link cannot be imported</translation>
    </message>
    <message>
        <source>云加密文件无法播放</source>
        <translation>The cloud file cannot be played</translation>
    </message>
    <message>
        <source>另一个正在运行的播放器占用着媒体库，本次启动将退出。</source>
        <translation>Another running player holds the library; this start will exit.</translation>
    </message>
    <message>
        <source>云加密服务拒绝了请求</source>
        <translation>the cloud service refused the request</translation>
    </message>
    <message>
        <source>云加密服务要求转到别的地址，未跟随</source>
        <translation>the cloud service sent the request elsewhere (not followed)</translation>
    </message>
    <message>
        <source>云加密服务上没有所请求的地址</source>
        <translation>the cloud service has nothing at the address asked for</translation>
    </message>
    <message>
        <source>云加密服务正忙</source>
        <translation>the cloud service is busy</translation>
    </message>
    <message>
        <source>云加密服务出错</source>
        <translation>the cloud service failed</translation>
    </message>
    <message>
        <source>云加密服务的地址无效</source>
        <translation>the cloud service&apos;s address is not valid</translation>
    </message>
    <message>
        <source>找不到云加密服务的主机</source>
        <translation>the cloud service&apos;s host was not found</translation>
    </message>
    <message>
        <source>云加密服务没有应答</source>
        <translation>the cloud service did not answer</translation>
    </message>
    <message>
        <source>无法与云加密服务建立安全连接</source>
        <translation>no secure connection to the cloud service could be made</translation>
    </message>
    <message>
        <source>与云加密服务的连接中断了</source>
        <translation>the connection to the cloud service broke off</translation>
    </message>
    <message>
        <source>云加密服务的证书不受信任</source>
        <translation>the cloud service&apos;s certificate is not trusted</translation>
    </message>
    <message>
        <source>请求已取消</source>
        <translation>the request was cancelled</translation>
    </message>
    <message>
        <source>无法与云加密服务通信</source>
        <translation>the cloud service could not be talked to</translation>
    </message>
    <message>
        <source>%1：%2（%3）</source>
        <translation>%1: %2 (%3)</translation>
    </message>
    <message>
        <source>无法在媒体库所在的文件夹中建立锁文件（%1）：%2
本次运行中对媒体库的更改可能无法安全保存。</source>
        <translation>No lock file can be made in the library&apos;s folder (%1): %2
Changes to the library may not be kept safely in this run.</translation>
    </message>
    <message>
        <source>另一个正在运行的播放器占用着媒体库（进程 %1），本次启动将退出。</source>
        <translation>Another running player (process %1) holds the library; this start will exit.</translation>
    </message>
    <message>
        <source>请先关闭那个播放器（它可能在另一个桌面会话中运行），然后再启动。锁文件：%1</source>
        <translation>Close that player first (it may run in another desktop session), then start again. Lock file: %1</translation>
    </message>
    <message>
        <source>播放列表</source>
        <translation>playlist</translation>
    </message>
</context>
<context>
    <name>ReNameWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>重命名</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>文件名称</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>链接</source>
        <translation>Link</translation>
    </message>
    <message>
        <source>TEXT</source>
        <translation>TEXT</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>链接名称</source>
        <translation>Link name</translation>
    </message>
</context>
<context>
    <name>ScanProgressDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>导入目录</source>
        <translation>Import folder</translation>
    </message>
    <message>
        <source>正在从 %1 中导入文件</source>
        <translation>Importing files from %1</translation>
    </message>
    <message>
        <source>扫描到目录：%1</source>
        <translation>Folders found: %1</translation>
    </message>
    <message>
        <source>扫描到文件：%1</source>
        <translation>Files found: %1</translation>
    </message>
    <message>
        <source>请稍后...</source>
        <translation>Please wait...</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>取消导入</source>
        <translation>Cancel import</translation>
    </message>
    <message>
        <source>导入%1</source>
        <translation>Import %1</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>%1 个文件的路径含有无法保存的字符，未导入</source>
        <translation>%1 file(s) skipped (unsavable paths)</translation>
    </message>
    <message>
        <source>正在取消...</source>
        <translation>Cancelling...</translation>
    </message>
    <message>
        <source>%1 个条目未导入：文件不存在、无法读取或不是媒体文件</source>
        <translation>%1 entries not imported: missing, unreadable or not media files</translation>
    </message>
</context>
<context>
    <name>Shortcuts</name>
    <message>
        <source>播放 / 暂停</source>
        <translation>Play / pause</translation>
    </message>
    <message>
        <source>后退 5 秒</source>
        <translation>Back 5 seconds</translation>
    </message>
    <message>
        <source>前进 5 秒</source>
        <translation>Forward 5 seconds</translation>
    </message>
    <message>
        <source>后退 60 秒</source>
        <translation>Back 60 seconds</translation>
    </message>
    <message>
        <source>前进 60 秒</source>
        <translation>Forward 60 seconds</translation>
    </message>
    <message>
        <source>音量 +5%</source>
        <translation>Volume +5%</translation>
    </message>
    <message>
        <source>音量 -5%</source>
        <translation>Volume -5%</translation>
    </message>
    <message>
        <source>调节音量</source>
        <translation>Volume up / down</translation>
    </message>
    <message>
        <source>画面上滚动滚轮</source>
        <translation>Mouse wheel on the picture</translation>
    </message>
    <message>
        <source>静音 / 取消静音</source>
        <translation>Mute / unmute</translation>
    </message>
    <message>
        <source>减慢一档</source>
        <translation>One speed step slower</translation>
    </message>
    <message>
        <source>加快一档</source>
        <translation>One speed step faster</translation>
    </message>
    <message>
        <source>恢复 1.0 倍速</source>
        <translation>Back to 1.0x speed</translation>
    </message>
    <message>
        <source>全屏 / 退出全屏</source>
        <translation>Full screen on / off</translation>
    </message>
    <message>
        <source>双击画面</source>
        <translation>Double-click the picture</translation>
    </message>
    <message>
        <source>退出全屏</source>
        <translation>Leave full screen</translation>
    </message>
    <message>
        <source>添加文件</source>
        <translation>Add files</translation>
    </message>
    <message>
        <source>导入云加密链接</source>
        <translation>Import cloud link</translation>
    </message>
    <message>
        <source>截图</source>
        <translation>Screenshot</translation>
    </message>
    <message>
        <source>上一章节</source>
        <translation>Previous chapter</translation>
    </message>
    <message>
        <source>下一章节</source>
        <translation>Next chapter</translation>
    </message>
    <message>
        <source>A-B 循环：设置 A 点、B 点、清除</source>
        <translation>A-B loop: set A, set B, clear</translation>
    </message>
    <message>
        <source>下一帧（暂停时）</source>
        <translation>Next frame (pauses)</translation>
    </message>
    <message>
        <source>上一帧（暂停时）</source>
        <translation>Previous frame (pauses)</translation>
    </message>
    <message>
        <source>音频延迟 +0.1 秒</source>
        <translation>Audio delay +0.1 s</translation>
    </message>
    <message>
        <source>音频延迟 -0.1 秒</source>
        <translation>Audio delay -0.1 s</translation>
    </message>
    <message>
        <source>字幕延迟 +0.1 秒</source>
        <translation>Subtitle delay +0.1 s</translation>
    </message>
    <message>
        <source>字幕延迟 -0.1 秒</source>
        <translation>Subtitle delay -0.1 s</translation>
    </message>
</context>
<context>
    <name>ShortcutsDialog</name>
    <message>
        <source>快捷键</source>
        <translation>Keyboard shortcuts</translation>
    </message>
    <message>
        <source>按键</source>
        <translation>Key</translation>
    </message>
    <message>
        <source>功能</source>
        <translation>Action</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>TitleWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>zarar</source>
        <translation>zarar</translation>
    </message>
    <message>
        <source>正在播放：xxx</source>
        <translation>Now playing: xxx</translation>
    </message>
</context>
<context>
    <name>Transport</name>
    <message>
        <source>A 点：%1</source>
        <translation>A: %1</translation>
    </message>
    <message>
        <source>A-B 循环：%1 – %2</source>
        <translation>A-B loop: %1 – %2</translation>
    </message>
    <message>
        <source>A-B 循环已清除</source>
        <translation>A-B loop cleared</translation>
    </message>
    <message>
        <source>音频延迟：%1 秒</source>
        <translation>Audio delay: %1 s</translation>
    </message>
    <message>
        <source>字幕延迟：%1 秒</source>
        <translation>Subtitle delay: %1 s</translation>
    </message>
    <message>
        <source>截图无法保存：%1</source>
        <translation>Screenshot not saved: %1</translation>
    </message>
    <message>
        <source>无法创建文件夹 %1</source>
        <translation>The folder %1 cannot be made</translation>
    </message>
    <message>
        <source>文件夹 %1 无法写入</source>
        <translation>The folder %1 cannot be written to</translation>
    </message>
    <message>
        <source>无法写入 %1</source>
        <translation>%1 cannot be written</translation>
    </message>
    <message>
        <source>截图已保存：%1</source>
        <translation>Screenshot saved: %1</translation>
    </message>
</context>
<context>
    <name>TreeDelegate</name>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>确定要删除</source>
        <translation>Are you sure you want to delete </translation>
    </message>
    <message>
        <source>吗?</source>
        <translation>?</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>重命名</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>打开文件位置</source>
        <translation>Open file location</translation>
    </message>
    <message>
        <source>标记为已看</source>
        <translation>Mark as watched</translation>
    </message>
    <message>
        <source>标记为未看</source>
        <translation>Mark as unwatched</translation>
    </message>
    <message>
        <source>继续观看</source>
        <translation>Continue watching</translation>
    </message>
</context>
<context>
    <name>TreeItemDataImpl</name>
    <message>
        <source>重命名失败</source>
        <translation>Rename failed</translation>
    </message>
    <message>
        <source>该文件夹不存在</source>
        <translation>The folder does not exist</translation>
    </message>
    <message>
        <source>名称不能为空</source>
        <translation>The name cannot be empty</translation>
    </message>
    <message>
        <source>名字中不能包含特殊字符</source>
        <translation>The name cannot contain special characters</translation>
    </message>
    <message>
        <source>目标文件已经存在</source>
        <translation>The target file already exists</translation>
    </message>
    <message>
        <source>该文件夹已被占用或正在播放文件夹内视频，不允许重命名</source>
        <translation>The folder is in use or a video in it is playing; it cannot be renamed</translation>
    </message>
    <message>
        <source>该文件已被占用或正在播放中，不允许重命名</source>
        <translation>The file is in use or playing; it cannot be renamed</translation>
    </message>
</context>
<context>
    <name>TreeView</name>
    <message>
        <source>暂无内容
点击右上角+号添加文件</source>
        <translation>Nothing here yet
Click + at the top right to add files</translation>
    </message>
    <message>
        <source>全部折叠</source>
        <translation>Collapse all</translation>
    </message>
    <message>
        <source>全部展开</source>
        <translation>Expand all</translation>
    </message>
    <message>
        <source>继续观看</source>
        <translation>Continue watching</translation>
    </message>
    <message>
        <source>导出为播放列表…</source>
        <translation>Export as playlist…</translation>
    </message>
</context>
</TS>
