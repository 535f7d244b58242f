#!/usr/bin/python3
"""Drives the running wizard through the accessibility tree (AT-SPI) by the
names a screen reader reads, from the introduction to the rules page: the
access code, a new project, the archive destination, a target table, a
source file. With --shots DIR it saves a PNG of every page and dialog it
meets. Exits non-zero, saying where, when a name cannot be found.

Run inside an X server and a D-Bus session with the accessibility bus
(scripts/a11y_session.sh does both)."""
import argparse
import datetime
import os
import re
import subprocess
import sys
import tempfile
import time

import pyatspi

HERE = os.path.dirname(os.path.abspath(__file__))
XWD2PNG = os.path.join(HERE, '..', '..', 'scripts', 'xwd2png.py')


class WalkError(Exception):
    pass


PROGRAM = None  # the program's process, to tell a crash from a slow start


def app_node(timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        if PROGRAM is not None and PROGRAM.poll() is not None:
            raise WalkError('o programa terminou ao iniciar (código %s)' % PROGRAM.returncode)
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.name and a.name.lower() == 'zirassist':
                return a
        time.sleep(0.2)
    desktop = pyatspi.Registry.getDesktop(0)
    names = [desktop.getChildAtIndex(i).name for i in range(desktop.childCount) if desktop.getChildAtIndex(i)]
    raise WalkError('o programa não apareceu na árvore de acessibilidade (%s)' % ', '.join(names))


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def find(root, role, name, timeout=20, want_showing=True):
    """The first node of `role` named `name` (showing, unless asked otherwise)."""
    end = time.time() + timeout
    while True:
        hits = []

        def walk(n, depth=0):
            if n is None or depth > 25:
                return
            try:
                if n.getRoleName() == role and n.name == name and (not want_showing or showing(n)):
                    hits.append(n)
                    return
                for i in range(n.childCount):
                    walk(n.getChildAtIndex(i), depth + 1)
            except Exception:
                return

        walk(root)
        if hits:
            return hits[0]
        if time.time() >= end:
            raise WalkError('não encontrado: %s "%s"' % (role, name))
        time.sleep(0.2)


def window(app, title, timeout=10):
    for role in ('dialog', 'alert', 'frame', 'window'):
        try:
            return find(app, role, title, timeout=timeout if role == 'dialog' else 1)
        except WalkError:
            continue
    raise WalkError('janela não encontrada: "%s"' % title)


def act(node, names=('Press', 'Toggle', 'press', 'click', 'SetFocus')):
    action = node.queryAction()
    for wanted in names:
        for i in range(action.nActions):
            if action.getName(i) == wanted:
                try:
                    action.doAction(i)
                except Exception as e:
                    # An action that opens a modal question answers only
                    # when the question is closed: it has been carried out.
                    if 'Did not receive a reply' not in str(e):
                        raise
                time.sleep(0.3)
                return
    raise WalkError('sem ação em "%s"' % node.name)


def press(root, name, role='push button'):
    node = find(root, role, name)
    if not node.getState().contains(pyatspi.STATE_ENABLED):
        raise WalkError('desabilitado: %s "%s"' % (role, name))
    act(node)


def type_into(root, name, text, role='text'):
    node = find(root, role, name)
    node.queryEditableText().setTextContents(text)
    time.sleep(0.2)


def expect_title(app, title):
    find(app, 'label', title)


def access_code():
    now = datetime.datetime.now()
    return str(now.day + now.month + now.hour + now.minute)


class Shots:
    def __init__(self, folder):
        self.folder = folder
        if folder:
            os.makedirs(folder, exist_ok=True)

    frame = None

    def take(self, node, name):
        """The window's 800 x 600 area, with the dialog `node` over it."""
        if not self.folder:
            return
        time.sleep(float(os.environ.get("SHOT_WAIT", "0.8")))
        x, y, w, h = (self.frame or node).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        dump = os.path.join(self.folder, name + '.xwd')
        with open(dump, 'wb') as out:
            subprocess.run(['xwd', '-root', '-silent'], stdout=out, check=True)
        extra = []
        if node is not self.frame:
            # Dialogs are dumped window by window (a root dump leaves them
            # black) and laid over the rest, the lowest first.
            tree = subprocess.run(['xwininfo', '-root', '-tree'], capture_output=True, text=True).stdout
            windows = re.findall(r'(0x[0-9a-f]+) "([^"]*)": \("zirassist".*?(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)',
                                 tree)
            for n, (wid, title, ww, wh, wx, wy) in enumerate(reversed(windows)):
                if title.startswith('ZIR - Assistente') or int(ww) < 20 or int(wh) < 20:
                    continue
                over = '%s.%d' % (dump, n)
                with open(over, 'wb') as out:
                    subprocess.run(['xwd', '-silent', '-id', wid], stdout=out, check=True)
                extra += [over, wx, wy]
        subprocess.run([sys.executable, XWD2PNG, dump, os.path.join(self.folder, name + '.png'),
                        str(x), str(y), str(w), str(h)] + extra, check=True)
        for f in [dump] + extra[0::3]:
            os.remove(f)


def walk(source, shots):
    # Actions that open a modal question reply only after it closes.
    pyatspi.setTimeout(2000, 15000)
    app = app_node()
    desktop_frames = [app.getChildAtIndex(i) for i in range(app.childCount)]
    frame = next(f for f in desktop_frames if f is not None and f.name.startswith('ZIR - Assistente'))
    shots.frame = frame

    expect_title(app, 'Assistente de importação de dados do ZIR')
    shots.take(frame, '00-introducao')
    press(frame, 'Avançar')

    # The access code, when the settings ask for it.
    try:
        gate = window(app, 'Acesso Restrito', timeout=3)
    except WalkError:
        gate = None
    if gate is not None:
        type_into(gate, 'Senha', access_code(), role='password text')
        shots.take(gate, 'd1-acesso-restrito')
        press(gate, 'OK')

    expect_title(app, 'Início do projeto')
    press(frame, 'Incluir NOVO')
    box = window(app, 'Inclusão de Projeto')
    type_into(box, 'Nome', 'Loja Centro')
    shots.take(box, 'd2-inclusao-de-projeto')
    press(box, 'OK')
    options = window(app, 'Configuração básica')
    # Customers keyed by their code, so the file needs no taxpayer numbers.
    press(options, 'Código para Clientes (ou CPF/CNPJ)', role='check box')
    shots.take(options, 'd3-configuracao-basica')
    press(options, 'OK')
    shots.take(frame, '01-inicio-do-projeto')

    if shots.folder:
        press(frame, 'Apagar Dados')
        warning = window(app, 'Atenção')
        shots.take(warning, 'd4-mensagem-atencao')
        press(warning, 'OK')
        clearing = window(app, 'Apagamento de dados')
        shots.take(clearing, 'd5-apagamento-de-dados')
        pyatspi.Registry.generateKeyboardEvent(9, None, pyatspi.KEY_PRESSRELEASE)  # Escape
        time.sleep(0.5)

    press(frame, 'Avançar')
    expect_title(app, 'Definindo o formato de destino')
    press(frame, 'Gerar arquivo KPX para envio à Morvane', role='check box')
    shots.take(frame, '02-formato-de-destino')
    press(frame, 'Avançar')

    expect_title(app, 'Escolhendo o destino dos dados')
    press(frame, 'Clientes', role='radio button')
    shots.take(frame, '03-destino-dos-dados')
    press(frame, 'Avançar')

    expect_title(app, 'Definindo a origem dos dados')
    type_into(frame, 'Arquivo', source)
    shots.take(frame, '04-origem-dos-dados')
    press(frame, 'Avançar')
    expect_title(app, 'Configurando formatos de dados')
    shots.take(frame, '05-formatos-de-dados')
    if shots.folder:
        press(frame, 'Procurar & Substituir')
        finder = window(app, 'Procurar & Substituir')
        shots.take(finder, 'd7-procurar-e-substituir')
        press(finder, 'Cancelar')
    press(frame, 'Avançar')
    expect_title(app, 'Definindo o modo de validação')
    # Overwrite mode, so a repeated code is a question; empty fields are
    # not ignored, so an empty code is one too.
    press(frame, 'Apenas atualizar. Caso contrário todos os dados serão sobrepostos excluindo os já '
          'existentes no destino.', role='check box')
    press(window(app, 'Atenção'), 'Sim')
    press(frame, 'Ignorar campos vazios exceto quando for chave primária.', role='check box')
    shots.take(frame, '06-modo-de-validacao')
    press(frame, 'Avançar')

    notice = window(app, 'ZIR - Assistente de Importação')
    press(notice, 'OK')
    expect_title(app, 'Relacionando colunas de dados')
    shots.take(frame, '07-relacionamento')
    press(frame, 'Avançar')
    expect_title(app, 'Conferência e confirmação')
    shots.take(frame, '08-conferencia')
    press(frame, 'Avançar')
    question = window(app, 'Atenção')
    shots.take(question, 'd8-confirmar-execucao')
    press(question, 'Sim')

    # The run's questions, answered by their buttons: truncate the long
    # name, replace the repeated record, ignore the record without a code.
    answers = {'excede o tamanho': ('Truncar', 'd9-decisao-tamanho'),
               'já existe': ('Substituir', 'd9-decisao-duplicidade'),
               'é requerido': ('Ignorar', 'd9-decisao-requerido')}
    seen = set()
    while len(seen) < len(answers):
        dialog_button = find(app, 'push button', 'Ignorar', timeout=30)
        dialog = dialog_button.parent
        while dialog is not None and dialog.getRoleName() not in ('dialog', 'window', 'frame'):
            dialog = dialog.parent
        text = ''
        def labels(n, depth=0):
            nonlocal text
            if n is None or depth > 8:
                return
            if n.getRoleName() == 'label' and n.name and 'destino' in n.name:
                text = n.name
            for i in range(n.childCount):
                labels(n.getChildAtIndex(i), depth + 1)
        labels(dialog)
        key = next((k for k in answers if k in text), None)
        if key is None:
            raise WalkError('pergunta inesperada: "%s"' % text)
        button, shot = answers[key]
        shots.take(dialog, shot)
        press(dialog, button)
        seen.add(key)
        time.sleep(0.3)

    expect_title(app, 'Validação dos dados')
    # The page as the run left it.
    find(frame, 'label', 'Processo concluído!', timeout=60)
    shots.take(frame, '09-validacao-dos-dados')
    press(frame, 'Avançar')
    expect_title(app, 'Validação concluída')
    shots.take(frame, '10-validacao-concluida')
    press(frame, 'Visualizar registros')
    expect_title(app, 'Tabelas validadas')
    shots.take(frame, '11-tabelas-validadas')
    press(frame, 'Voltar')
    press(frame, 'Voltar')
    expect_title(app, 'Validação dos dados')

    if shots.folder:
        # Menu bar items do not report themselves as showing.
        menu = find(frame, 'menu item', 'Sobre', want_showing=False)
        act(menu, ('Press', 'Toggle', 'press', 'click'))
        about = window(app, 'Sobre')
        time.sleep(1.5)
        shots.take(about, 'd6-sobre')
        press(about, 'OK')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('program')
    parser.add_argument('--shots', help='pasta das imagens')
    args = parser.parse_args()
    # A home of its own: the access code asked for, no project yet, and a
    # small customers file in code page 1252 to choose on the source page.
    home = tempfile.mkdtemp(prefix='zira-walk-')
    with open(os.path.join(home, 'zirassist.ini'), 'w') as f:
        f.write('[SZIRA]\nPwdReq=1\n')
    source = os.path.join(home, 'clientes.csv')
    with open(source, 'wb') as f:
        f.write('CODIGO;NOME;CIDADE\r\n000123;José da Conceição;São Paulo\r\n'
                '000124;Açougue e Mercearia São João da Boa Vista Ltda ME Filial;Maceió\r\n'
                '000125;Ânia Gonçalves;Olinda\r\n000123;José da Conceição Filho;Recife\r\n'
                ';Sem Código;Natal\r\n'.encode('cp1252'))
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1', QT_QPA_PLATFORM='xcb', ZIRA_HOME=home)
    global PROGRAM
    try:
        # Now and then the program cannot reach the X server the moment it
        # starts; that is the test bed, not the wizard, so it starts again.
        for attempt in range(3):
            proc = PROGRAM = subprocess.Popen([args.program], env=env)
            try:
                walk(source, Shots(args.shots))
                print('walk_wizard: páginas percorridas pelos nomes acessíveis')
                return 0
            except WalkError as e:
                started = not str(e).startswith('o programa terminou ao iniciar')
                if started or attempt == 2:
                    print('walk_wizard: %s' % e, file=sys.stderr)
                    return 1
                print('walk_wizard: %s; de novo' % e, file=sys.stderr)
                time.sleep(1)
            finally:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
        return 1
    finally:
        subprocess.run(['rm', '-rf', home])

if __name__ == '__main__':
    sys.exit(main())
